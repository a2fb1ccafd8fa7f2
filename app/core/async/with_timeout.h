#pragma once

#include "core/async/errors.h"
#include "core/async/resume_later.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Waits for `task` at most `limit`. When the limit passes first, the awaiting coroutine resumes
// with TimeoutError and the task runs on to its end, its result dropped; use withTimeoutScoped
// where the work must stop at the limit.
//
// The wait is tied to `context`, the caller's object: once it is destroyed the awaiting coroutine
// is resumed, on a later turn of the event loop, with CancelledError (never with the limit or the
// task's outcome), so it unwinds without touching what is gone. UI thread (the thread of
// `context`).
template <typename T>
QCoro::Task<T> withTimeout(QObject* context, QCoro::Task<T> task, std::chrono::milliseconds limit);

// As withTimeout, for work that must not go on past its limit: `start(scope)` begins the work, and
// the work ties its calls to `scope`, a child of `context` made for this wait. When the limit
// passes the scope is destroyed before the caller resumes with TimeoutError, so the work's calls
// are cancelled and the rest of it never runs (a login that timed out stores no token). The scope
// also ends, a turn later, when the wait ends otherwise.
//
//   auto answer = co_await withTimeoutScoped(this, 3s, [&](QObject* scope) {
//     return unaryCall(scope, channel, RPC_METHOD(AuthService, login), request);
//   });
template <typename Start>
auto withTimeoutScoped(QObject* context, std::chrono::milliseconds limit, Start start)
    -> decltype(start(static_cast<QObject*>(nullptr)));

namespace async_detail {

template <typename T>
struct TimeoutRace {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool settled = false;
  std::coroutine_handle<> waiter;
  // Owned here rather than by the context: the waiter resumed from its timeout may destroy the
  // context, and the timer must outlive its own signal.
  QTimer timer;
  // A child of the caller's context: its end cancels the wait.
  QPointer<QObject> guard;
  // The work's scope, ended at the limit (withTimeoutScoped only).
  QPointer<QObject> scope;

  // Resumes the waiter now: the outcome arrives in an event of its own.
  void settle() {
    if (settled) return;
    settled = true;
    timer.stop();
    if (auto w = std::exchange(waiter, nullptr)) w.resume();
  }
  // The context is being destroyed: resume the waiter only a turn later.
  void cancel() {
    if (settled) return;
    settled = true;
    timer.stop();
    error = std::make_exception_ptr(CancelledError(QStringLiteral("the waiting object is gone")));
    if (auto w = std::exchange(waiter, nullptr)) resumeLater(w);
  }
};

template <typename T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<TimeoutRace<T>> race) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      if (!race->settled) race->value = true;
    } else {
      auto v = co_await task;
      if (!race->settled) race->value.emplace(std::move(v));
    }
  } catch (...) {
    if (!race->settled) race->error = std::current_exception();
  }
  race->settle();
}

// Trivially destructible on purpose: g++ 12 may destroy a co_awaited temporary twice.
template <typename T>
struct RaceAwaiter {
  TimeoutRace<T>* race;
  bool await_ready() const noexcept { return race->settled; }
  void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
  void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<T> limitedWait(QObject* context, QCoro::Task<T> task, std::chrono::milliseconds limit,
                           QObject* scope) {
  auto race = std::make_shared<TimeoutRace<T>>();
  race->scope = scope;
  race->guard = new QObject(context);
  const std::weak_ptr<TimeoutRace<T>> weak = race;
  QObject::connect(race->guard.data(), &QObject::destroyed, [weak] {
    if (auto r = weak.lock()) r->cancel();
  });
  race->timer.setSingleShot(true);
  QObject::connect(&race->timer, &QTimer::timeout, [weak] {
    auto r = weak.lock();  // keeps the timer alive through its signal
    if (!r || r->settled) return;
    // This runs in the timer's event, not in one of the scope's: ending the scope here is safe.
    delete r->scope.data();
    r->error = std::make_exception_ptr(TimeoutError());
    r->settle();
  });
  race->timer.start(limit);

  // Eager: runs up to the task's first suspension, and may settle at once.
  runInto(std::move(task), race);
  co_await RaceAwaiter<T>{race.get()};

  // The guard handles no events: it may go at once (its end no longer cancels anything). The
  // scope is deferred: the outcome may have come from an event of one of its children.
  delete race->guard.data();
  if (race->scope) race->scope->deleteLater();
  if (race->error) std::rethrow_exception(race->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*race->value);
}

}  // namespace async_detail

template <typename T>
QCoro::Task<T> withTimeout(QObject* context, QCoro::Task<T> task, std::chrono::milliseconds limit) {
  return async_detail::limitedWait(context, std::move(task), limit, nullptr);
}

template <typename Start>
auto withTimeoutScoped(QObject* context, std::chrono::milliseconds limit, Start start)
    -> decltype(start(static_cast<QObject*>(nullptr))) {
  auto* scope = new QObject(context);
  try {
    return async_detail::limitedWait(context, start(scope), limit, scope);
  } catch (...) {
    delete scope;
    throw;
  }
}
