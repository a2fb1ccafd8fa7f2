#pragma once

#include <QObject>

// The QObject half of every state holder: views connect to `stateChanged` and read the state from
// the holder. Lives on the UI thread.
class StateHolder : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  bool isClosed() const { return m_closed; }

  // Ends the holder: later states are dropped and `closed` is signalled once. Subclasses that own
  // subscriptions end them first, then call the base.
  virtual void close();

 Q_SIGNALS:
  void stateChanged();
  void closed();

 private:
  bool m_closed = false;
};
