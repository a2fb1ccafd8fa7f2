#include "core/async/resume_later.h"

#include "core/async/errors.h"
#include "core/async/next_turn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <memory>
#include <unordered_set>
#include <utility>

// The async helpers are mostly templates; this unit also gives the module an object file.
#include "core/async/poster.h"
#include "core/async/with_timeout.h"

namespace {

// One queued resumption. Those still queued when the application object goes away are resumed by
// a post routine, before its event queue is discarded: resuming from the discarded event itself
// would run the chain under Qt's lock of that queue, and any post it makes would deadlock.
// The application's thread only.
class PendingResume {
 public:
  explicit PendingResume(std::coroutine_handle<> waiter) : m_waiter(waiter) {
    queued().insert(this);
  }
  ~PendingResume() { queued().erase(this); }
  PendingResume(const PendingResume&) = delete;
  PendingResume& operator=(const PendingResume&) = delete;

  void resume() {
    queued().erase(this);
    if (auto waiter = std::exchange(m_waiter, nullptr)) waiter.resume();
  }

  // Post routine; a resumed chain may queue more, which run here too.
  static void resumeAllQueued() {
    while (!queued().empty()) (*queued().begin())->resume();
  }

 private:
  static std::unordered_set<PendingResume*>& queued() {
    static std::unordered_set<PendingResume*> set;
    return set;
  }

  std::coroutine_handle<> m_waiter;
};

}  // namespace

void resumeLater(std::coroutine_handle<> waiter) {
  if (!waiter) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || app->thread() != QThread::currentThread()) {
    waiter.resume();
    return;
  }
  // Once per application object (post routines are dropped with the object that ran them).
  static QPointer<QCoreApplication> registeredFor;
  if (registeredFor != app) {
    registeredFor = app;
    qAddPostRoutine(&PendingResume::resumeAllQueued);
  }
  auto pending = std::make_shared<PendingResume>(waiter);
  QMetaObject::invokeMethod(
      app, [pending] { pending->resume(); }, Qt::QueuedConnection);
}

namespace {

struct Turn {
  std::coroutine_handle<> waiter;
  bool settled = false;
  bool cancelled = false;
};

// Trivially destructible on purpose: g++ 12 may destroy a co_awaited temporary twice.
struct TurnAwaiter {
  Turn* turn;
  bool await_ready() const noexcept { return turn->settled; }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { turn->waiter = waiter; }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<void> nextTurn(QObject* context) {
  auto turn = std::make_shared<Turn>();
  const std::weak_ptr<Turn> weak = turn;
  QPointer<QObject> guard = new QObject(context);
  QObject::connect(guard.data(), &QObject::destroyed, [weak] {
    auto t = weak.lock();
    if (!t || t->settled) return;
    t->settled = true;
    t->cancelled = true;
    resumeLater(std::exchange(t->waiter, nullptr));
  });
  QMetaObject::invokeMethod(
      guard.data(),
      [weak] {
        auto t = weak.lock();
        if (!t || t->settled) return;
        t->settled = true;
        if (auto waiter = std::exchange(t->waiter, nullptr)) waiter.resume();
      },
      Qt::QueuedConnection);
  co_await TurnAwaiter{turn.get()};
  // Deferred: this may run inside the guard's own event.
  if (guard) guard->deleteLater();
  if (turn->cancelled) throw CancelledError(QStringLiteral("the waiting object is gone"));
}
