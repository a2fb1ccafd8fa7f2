#pragma once

#include "core/async/errors.h"
#include "core/async/poster.h"
#include "core/async/resume_later.h"

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace bridge_detail {

// One result handed to one coroutine that waits for it on the UI thread.
//
// Only the waiting coroutine holds a Completion strongly; workers, gRPC threads and timers hold it
// weakly and reach it through `guard()`, a child of the caller's context object: posts and timers
// aimed at the guard die with it. When the context is destroyed first, the completion fails with
// CancelledError and the waiter is resumed a turn later (resumeLater), so its frames unwind and
// free what they hold, while no late outcome ever reaches the dead caller.
//
// UI thread, except poster(), which any thread may use.
template <typename T>
class Completion {
 public:
  explicit Completion(QObject* context) : m_guard(new QObject(context)), m_poster(m_guard.data()) {
    m_cancelOnEnd = QObject::connect(m_guard.data(), &QObject::destroyed, [this] { cancel(); });
  }
  ~Completion() {
    QObject::disconnect(m_cancelOnEnd);
    // Deferred: this may run inside an event that the guard itself is handling.
    if (m_guard) m_guard->deleteLater();
  }
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  QObject* guard() const { return m_guard.data(); }
  const Poster& poster() const { return m_poster; }
  bool settled() const { return m_settled; }

  // The first outcome wins; later ones are dropped. Resuming the waiter may destroy this object:
  // callers hold a strong reference across these calls and touch nothing afterwards.
  void succeed(T value) {
    if (m_settled) return;
    m_value.emplace(std::move(value));
    settle();
  }
  void fail(std::exception_ptr error) {
    if (m_settled) return;
    m_error = std::move(error);
    settle();
  }

  // The context is going: fail with CancelledError and resume the waiter only on a later turn.
  void cancel() {
    if (m_settled) return;
    m_error = std::make_exception_ptr(CancelledError(QStringLiteral("the caller is gone")));
    m_settled = true;
    if (auto waiter = std::exchange(m_waiter, nullptr)) resumeLater(waiter);
  }

  // The value, or the failure rethrown. Once, after settling.
  T take() {
    if (m_error) std::rethrow_exception(m_error);
    return std::move(*m_value);
  }

  // Trivially destructible on purpose: g++ 12 may destroy a co_awaited temporary twice.
  struct Awaiter {
    Completion* completion;
    bool await_ready() const noexcept { return completion->m_settled; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { completion->m_waiter = waiter; }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }

 private:
  void settle() {
    m_settled = true;
    if (auto waiter = std::exchange(m_waiter, nullptr)) waiter.resume();
  }

  QPointer<QObject> m_guard;
  QMetaObject::Connection m_cancelOnEnd;
  Poster m_poster;
  std::optional<T> m_value;
  std::exception_ptr m_error;
  bool m_settled = false;
  std::coroutine_handle<> m_waiter;
};

}  // namespace bridge_detail
