#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <utility>

// Posts work from any thread to the thread of a target QObject. Once the target is destroyed, every
// later post is dropped, and work posted before is discarded with the target's pending events, so
// a completion arriving late never touches a dead receiver.
// Thread-safe: post() may be called from any thread; construction and the target on its own thread.
class Poster {
 public:
  explicit Poster(QObject* target) : m_state(std::make_shared<State>()) {
    m_state->target = target;
    QObject::connect(target, &QObject::destroyed, [state = m_state] {
      std::lock_guard lock(state->mutex);
      state->target = nullptr;
    });
  }

  // Queues `work` on the target's thread; answers false when the target is gone.
  template <typename F>
  bool post(F&& work) const {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->target) return false;
    QMetaObject::invokeMethod(m_state->target, std::forward<F>(work), Qt::QueuedConnection);
    return true;
  }

  bool alive() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->target != nullptr;
  }

 private:
  struct State {
    std::mutex mutex;
    QObject* target = nullptr;
  };
  std::shared_ptr<State> m_state;
};
