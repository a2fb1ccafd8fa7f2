#pragma once

#include "core/state/cubit.h"

#include <QString>

#include <variant>

// The progress of the control center's server operations, shown in its title bar. Every tab's
// holder reports here: updating() before an operation, updated() after it, error() on failure.
struct CCntrStatusStateInitial {};
struct CCntrStatusStateLoading {};
struct CCntrStatusStateLoaded {};
struct CCntrStatusStateError {
  QString message;
};

using CCntrStatusState = std::variant<CCntrStatusStateInitial, CCntrStatusStateLoading,
                                      CCntrStatusStateLoaded, CCntrStatusStateError>;

// What the status shows for a failed operation: its text, and the reason after a colon when
// there is one.
inline QString failureText(const QString& operation, const QString& reason) {
  return reason.isEmpty() ? operation : operation + QStringLiteral(": ") + reason;
}

// No value equality: every report re-emits. UI thread.
class CCntrStatusCubit : public Cubit<CCntrStatusState> {
  Q_OBJECT

 public:
  explicit CCntrStatusCubit(QObject* parent = nullptr) : Cubit(CCntrStatusStateInitial{}, parent) {}

  void updating() { emitState(CCntrStatusStateLoading{}); }
  void updated() { emitState(CCntrStatusStateLoaded{}); }
  void error(QString message) { emitState(CCntrStatusStateError{std::move(message)}); }
};
