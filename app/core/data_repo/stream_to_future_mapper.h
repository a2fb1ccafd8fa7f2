#pragma once

// Turns one server stream of keyed elements into one shared result per key, handed out before the
// stream has delivered the element:
//
//   StreamToFutureMapper<::ImagePreview, int, QByteArray> mapper(
//       context, [=] { return connector->getImagePreviewStream(datasetId); },
//       [](const ::ImagePreview& p) { return p.id(); },
//       [](const ::ImagePreview& p) { return QByteArray::fromStdString(p.data().data()); },
//       QByteArray(), onDone, onError);
//   QFuture<QByteArray> picture = mapper.getItem(imageId);   // same future for every caller
//
// A handed-out result always finishes, never with a failure: with the value as soon as it arrives
// (the screens waiting for it should not wait for the next check), or with the default value when
// the key did not arrive within the time-out (the mapper then turns to error, and the next getItem
// of another key opens the stream again). Errors inside an open stream (a gap time-out, a broken
// call) do not change the state.
//
// UI thread. Results of a mapper that is destroyed finish with the default value.

#include "core/connection/grpc_bridge.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

enum class StreamToFutureMapperState { initial, loading, done, error };

struct StreamToFutureMapperTimings {
  std::chrono::milliseconds checkPeriod{400};
  std::chrono::milliseconds timeout{60'000};
};

template <typename S, typename K, typename V>
class StreamToFutureMapper {
 public:
  using StreamFactory = std::function<QCoro::Task<std::unique_ptr<ServerStream<S>>>()>;

  // Opens the stream at once (request()). The mapper's timers are children of `context`, so its
  // checks end with it at the latest.
  StreamToFutureMapper(QObject* context, StreamFactory streamFactory,
                       std::function<K(const S&)> keyOf, std::function<V(const S&)> valueOf,
                       V defaultValue, std::function<void()> onDone, std::function<void()> onError,
                       StreamToFutureMapperTimings timings = {})
      : m_guard(new QObject(context)),
        m_streamFactory(std::move(streamFactory)),
        m_keyOf(std::move(keyOf)),
        m_valueOf(std::move(valueOf)),
        m_defaultValue(std::move(defaultValue)),
        m_onDone(std::move(onDone)),
        m_onError(std::move(onError)),
        m_timings(timings) {
    request();
  }

  ~StreamToFutureMapper() {
    m_life.reset();
    cancelSubscription();
    clear();  // stops and disconnects every timer
    // Deferred: the mapper may be destroyed from one of its own timers' timeouts.
    if (m_guard) m_guard->deleteLater();
  }

  StreamToFutureMapper(const StreamToFutureMapper&) = delete;
  StreamToFutureMapper& operator=(const StreamToFutureMapper&) = delete;

  QFuture<V> getItem(const K& key) {
    if (const auto it = m_handedOut.constFind(key); it != m_handedOut.cend()) return *it;
    try {
      // Checks need a live timer parent; without one nothing could ever finish the result.
      if (!m_guard) throw StateError(QStringLiteral("the mapper's context is gone"));
      const bool reopen = m_state == StreamToFutureMapperState::initial ||
                          m_state == StreamToFutureMapperState::error;

      Waiting waiting;
      waiting.promise = std::make_shared<QPromise<V>>();
      waiting.promise->start();
      QFuture<V> result = waiting.promise->future();
      waiting.timer = new QTimer(m_guard);
      waiting.timer->setInterval(m_timings.checkPeriod);
      QObject::connect(waiting.timer, &QTimer::timeout, m_guard, [this, key] { check(key); });
      waiting.timer->start();
      m_handedOut.insert(key, result);
      if (const auto value = m_received.constFind(key); value != m_received.cend()) {
        // Delivered before anybody asked: nothing to wait for.
        finish(waiting, *value);
      } else {
        m_waiting.insert(key, std::move(waiting));
      }

      // Last: a factory that fails at once runs onError here, which may end the mapper.
      if (reopen) request();
      return result;
    } catch (...) {
      m_state = StreamToFutureMapperState::error;
      return QtFuture::makeReadyFuture(V(m_defaultValue));
    }
  }

  // (Re)opens the stream. An earlier stream is not cancelled: it delivers until it ends.
  void request() {
    m_state = StreamToFutureMapperState::loading;
    openStream();
  }

  StreamToFutureMapperState state() const { return m_state; }

  // Stops listening to the current stream (if any).
  void cancelSubscription() {
    // Destroying a stream cancels it on the wire and delivers nothing more.
    auto streams = std::exchange(m_streams, {});
    streams.clear();
  }

  // Forgets every received value and handed-out result. Results still waiting finish with the
  // default value.
  void clear() {
    auto waiting = std::exchange(m_waiting, {});
    m_handedOut.clear();
    m_received.clear();
    for (auto& entry : waiting) finish(entry, m_defaultValue);
  }

 private:
  struct Waiting {
    std::shared_ptr<QPromise<V>> promise;
    QPointer<QTimer> timer;  // gone with the context
    int checks = 0;
  };

  int maxChecks() const {
    const auto period = std::max<std::chrono::milliseconds::rep>(m_timings.checkPeriod.count(), 1);
    return int(std::max<std::chrono::milliseconds::rep>(
        (m_timings.timeout.count() + period - 1) / period, 1));
  }

  static void finish(Waiting& waiting, const V& value) {
    if (waiting.timer) {
      waiting.timer->stop();
      QObject::disconnect(waiting.timer, nullptr, nullptr, nullptr);
      // Deferred: this may run inside the timer's own timeout.
      waiting.timer->deleteLater();
    }
    waiting.promise->addResult(value);
    waiting.promise->finish();
  }

  // One periodic look at what the stream delivered for `key`: only the time-outs are left to it,
  // since an arriving value finishes its result at once.
  void check(const K& key) {
    const auto it = m_waiting.find(key);
    if (it == m_waiting.end()) return;
    ++it->checks;
    if (const auto value = m_received.constFind(key); value != m_received.cend()) {
      Waiting waiting = std::move(*it);
      m_waiting.erase(it);
      finish(waiting, *value);
      return;
    }
    if (it->checks < maxChecks()) return;

    // The key timed out.
    Waiting waiting = std::move(*it);
    m_waiting.erase(it);
    finish(waiting, m_defaultValue);
    m_state = StreamToFutureMapperState::error;
    // Last: the callback may end the mapper.
    if (m_onError) m_onError();
  }

  // A member coroutine, so that its state lives in its own frame; the mapper may be gone when the
  // factory answers.
  QCoro::Task<void> openStream() {
    const std::weak_ptr<int> life = m_life;
    // A copy in this frame: the factory's captures must outlive the wait even if the mapper dies.
    const StreamFactory factory = m_streamFactory;
    std::unique_ptr<ServerStream<S>> stream;
    bool failed = false;
    try {
      stream = co_await factory();
      if (!stream) failed = true;
    } catch (...) {
      failed = true;
    }
    if (life.expired()) co_return;  // the stream (if any) is cancelled with this frame
    if (failed) {
      m_state = StreamToFutureMapperState::error;
      if (m_onError) m_onError();
      co_return;
    }

    ServerStream<S>* raw = stream.get();
    m_streams.push_back(std::move(stream));
    try {
      raw->listen([this](S element) { receive(element); }, [](std::exception_ptr) {},
                  [this, raw] { streamEnded(raw); });
    } catch (...) {
      // Listened to before: the factory handed out a used stream.
      std::erase_if(m_streams, [raw](const auto& s) { return s.get() == raw; });
      m_state = StreamToFutureMapperState::error;
      if (m_onError) m_onError();
    }
  }

  void receive(const S& element) {
    K key;
    try {
      key = m_keyOf(element);
    } catch (...) {
      return;
    }
    V value;
    try {
      value = m_valueOf(element);
    } catch (...) {
      value = m_defaultValue;
    }
    m_received.insert(key, value);
    if (const auto it = m_waiting.find(key); it != m_waiting.end()) {
      Waiting waiting = std::move(*it);
      m_waiting.erase(it);
      finish(waiting, value);
    }
  }

  void streamEnded(ServerStream<S>* stream) {
    // The stream may be dropped from its own handler.
    std::erase_if(m_streams, [stream](const auto& s) { return s.get() == stream; });
    m_state = StreamToFutureMapperState::done;
    // Last: the callback may end the mapper.
    if (m_onDone) m_onDone();
  }

  // Alive while the mapper is; coroutines hold it weakly across their waits.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
  QPointer<QObject> m_guard;
  StreamFactory m_streamFactory;
  std::function<K(const S&)> m_keyOf;
  std::function<V(const S&)> m_valueOf;
  V m_defaultValue;
  std::function<void()> m_onDone;
  std::function<void()> m_onError;
  StreamToFutureMapperTimings m_timings;

  StreamToFutureMapperState m_state = StreamToFutureMapperState::initial;
  std::vector<std::unique_ptr<ServerStream<S>>> m_streams;  // open subscriptions, oldest first
  QHash<K, V> m_received;
  QHash<K, QFuture<V>> m_handedOut;
  QHash<K, Waiting> m_waiting;  // handed-out results not finished yet
};
