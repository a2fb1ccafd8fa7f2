#pragma once

// Helpers shared by the Qt Test executables.

#include <engine/engine.h>

#include <QCoro/QCoroTask>
#include <QTest>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace testing_support {

using namespace std::chrono_literals;

// Runs the event loop until `condition` holds or `limit` passes; answers whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s);

// Runs the event loop until `task` finishes and answers its result (or rethrows its failure).
// Fails with std::runtime_error when it does not finish within `limit`.
namespace detail {

template <typename T>
struct TaskOutcome {
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

// A free coroutine (not a lambda): its parameters live in its own frame.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      out->value = true;
    } else {
      out->value.emplace(co_await task);
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

}  // namespace detail

// Starts `task` without waiting for it; its outcome is filled in when it finishes.
template <typename T>
std::shared_ptr<detail::TaskOutcome<T>> startTask(QCoro::Task<T> task) {
  auto out = std::make_shared<detail::TaskOutcome<T>>();
  detail::collect(std::move(task), out);
  return out;
}

// Runs the event loop until `task` finishes and answers its result (or rethrows its failure).
// Fails with std::runtime_error when it does not finish within `limit`.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = 5s) {
  auto out = startTask(std::move(task));
  if (!waitUntil([&] { return out->done; }, limit)) throw std::runtime_error("task did not finish");
  if (out->error) std::rethrow_exception(out->error);
  if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

// Answers every call on the channel `name` with `answer` — a fake plug-in for App-side tests.
void fakeChannel(engine::Engine& engine, const QString& name,
                 std::function<engine::MethodResult(const engine::MethodCall&)> answer);

// A preferences plug-in on `engine` that answers `stored` when read and hands every write's key
// and value to `onWrite` (if given).
void fakePreferences(engine::Engine& engine, QVariantMap stored = {},
                     std::function<void(const QString& key, const QVariant& value)> onWrite = {});

}  // namespace testing_support
