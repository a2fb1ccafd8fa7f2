#pragma once

#include <QObject>
#include <QPointer>

// The QObject half of every state holder: views connect to `stateChanged` and read the state from
// the holder. Lives on the UI thread.
class StateHolder : public QObject {
  Q_OBJECT

 public:
  // Kept by a coroutine across its awaits: true while the holder exists and is not closed. Work
  // that resumes after the holder's session ended checks it and stops.
  class OpenGuard {
   public:
    explicit OpenGuard(const StateHolder* holder) : m_holder(holder) {}
    explicit operator bool() const { return m_holder && !m_holder->isClosed(); }

   private:
    QPointer<const StateHolder> m_holder;
  };

  using QObject::QObject;

  bool isClosed() const { return m_closed; }
  OpenGuard openGuard() const { return OpenGuard(this); }

  // Ends the holder: later states are dropped, nothing more is published on the bus, and `closed`
  // is signalled once. Subclasses that own subscriptions end them first, then call the base.
  virtual void close();

 Q_SIGNALS:
  void stateChanged();
  void closed();

 private:
  bool m_closed = false;
};
