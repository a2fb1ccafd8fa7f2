#pragma once

#include "core/data_repo/control_records.h"
#include "core/state/cubit.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>
#include <variant>

class CCntrStatusCubit;
class RemoteControlConnector;

// What a stranger wrote in an invitation request. The text is read as a JSON object with the
// string members "name", "affiliation", "contacts" and "reason"; anything else (not JSON, not an
// object) is kept as raw text and shown as it is. A member that is missing or not a string is
// empty.
struct InviteRequestContent {
  bool parsed = false;
  QString name;
  QString affiliation;
  QString contacts;
  QString reason;
  QString raw;

  static InviteRequestContent parse(const QString& content);
  bool operator==(const InviteRequestContent&) const = default;
};

// How many times an invitation code was used: total − left, never below 0.
int invitationUsesSpent(const records::InviteDecision& decision);

struct CCntrInvitesStateInitial {
  bool operator==(const CCntrInvitesStateInitial&) const = default;
};
struct CCntrInvitesStateLoaded {
  QList<records::InviteRecord> records;  // in the server's order
  bool operator==(const CCntrInvitesStateLoaded&) const = default;
};
struct CCntrInvitesStateError {
  QString message;
  bool operator==(const CCntrInvitesStateError&) const = default;
};
using CCntrInvitesState =
    std::variant<CCntrInvitesStateInitial, CCntrInvitesStateLoaded, CCntrInvitesStateError>;

// The invites tab's holder: every invitation request with its decision, approving and rejecting
// open requests. A load started before a newer one answers nothing. Made only for users who may
// see the tab. UI thread.
class CCntrInvitesCubit : public Cubit<CCntrInvitesState> {
  Q_OBJECT

 public:
  // Loads at once.
  CCntrInvitesCubit(RemoteControlConnector& connector, CCntrStatusCubit& status,
                    QObject* parent = nullptr);

  QCoro::Task<void> loadInvites();
  // Loaded only.
  QCoro::Task<void> reload();
  QCoro::Task<void> approveInviteRequest(int requestId, QString comment);
  QCoro::Task<void> rejectInviteRequest(int requestId, QString comment);

 private:
  QCoro::Task<void> decide(int requestId, QString comment, bool approve);

  QPointer<RemoteControlConnector> m_connector;
  CCntrStatusCubit& m_status;
  int m_generation = 0;
};

// The new invitation's form: its number of uses (1 to 50) and comment.
struct CCntrInvitesNewStateFilling {
  static constexpr int kMinUses = 1;
  static constexpr int kMaxUses = 50;
  int nUse = kMinUses;
  QString comment;
  bool operator==(const CCntrInvitesNewStateFilling&) const = default;
};
struct CCntrInvitesNewStateInitial {
  bool operator==(const CCntrInvitesNewStateInitial&) const = default;
};
struct CCntrInvitesNewStateRequest {
  CCntrInvitesNewStateFilling filling;
  bool operator==(const CCntrInvitesNewStateRequest&) const = default;
};
struct CCntrInvitesNewStateRequestSuccess {
  records::InviteRecord record;
  bool operator==(const CCntrInvitesNewStateRequestSuccess&) const = default;
};
struct CCntrInvitesNewStateRequestFailed {
  CCntrInvitesNewStateFilling filling;
  QString error;
  bool operator==(const CCntrInvitesNewStateRequestFailed&) const = default;
};
using CCntrInvitesNewState =
    std::variant<CCntrInvitesNewStateInitial, CCntrInvitesNewStateFilling,
                 CCntrInvitesNewStateRequest, CCntrInvitesNewStateRequestSuccess,
                 CCntrInvitesNewStateRequestFailed>;

// The new-invitation dialog's holder, made for each opening of the dialog. UI thread.
class CCntrInvitesNewCubit : public Cubit<CCntrInvitesNewState> {
  Q_OBJECT

 public:
  // Starts filling at once: one use, no comment.
  CCntrInvitesNewCubit(RemoteControlConnector& connector, CCntrInvitesCubit& invites,
                       QObject* parent = nullptr);

  // Filling only: adds `delta` to the number of uses, kept within 1 … 50.
  void updateNumUse(int delta);
  // Filling only: sets the number of uses, kept within 1 … 50.
  void setNumUse(int value);
  // Filling only: a typed number of uses; anything but a whole number changes nothing.
  void submitNumUse(const QString& text);
  void updateComment(QString comment);
  // Filling only: issues the invitation directly, without a request.
  QCoro::Task<void> backdoorInvite();

 private:
  QPointer<RemoteControlConnector> m_connector;
  QPointer<CCntrInvitesCubit> m_invites;
};
