#pragma once

#include "core/async/errors.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Waits for `task` at most `limit`. When the limit passes first, the awaiting coroutine resumes
// with TimeoutError and the task runs on to its end, its result dropped (cancel the work itself,
// e.g. with a gRPC deadline, where that matters). Runs on the thread of the caller's event loop.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit);

namespace async_detail {

template <typename T>
struct TimeoutRace {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool settled = false;
  std::coroutine_handle<> waiter;
  QTimer timer;

  void settle() {
    if (settled) return;
    settled = true;
    timer.stop();
    if (auto w = std::exchange(waiter, nullptr)) w.resume();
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

}  // namespace async_detail

template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  auto race = std::make_shared<async_detail::TimeoutRace<T>>();
  race->timer.setSingleShot(true);
  QObject::connect(&race->timer, &QTimer::timeout, [weak = std::weak_ptr(race)] {
    if (auto r = weak.lock()) {
      if (!r->settled) r->error = std::make_exception_ptr(TimeoutError());
      r->settle();
    }
  });
  race->timer.start(limit);
  // Eager: runs up to the task's first suspension, and may settle at once.
  async_detail::runInto(std::move(task), race);
  co_await async_detail::RaceAwaiter<T>{race.get()};
  if (race->error) std::rethrow_exception(race->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*race->value);
}
