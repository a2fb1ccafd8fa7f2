#pragma once

#include "core/river_bloc/river_event.h"

#include <QObject>

#include <concepts>
#include <functional>
#include <memory>
#include <vector>

namespace river_detail {
class Channel;
struct Listener;
}  // namespace river_detail

// A handle on one bus subscription. Cancelling it (or destroying it) stops delivery at once, also
// of events that were added but not yet delivered.
class RiverSubscription {
 public:
  RiverSubscription() = default;
  RiverSubscription(std::weak_ptr<river_detail::Channel> channel,
                    std::shared_ptr<river_detail::Listener> listener);
  RiverSubscription(RiverSubscription&&) noexcept = default;
  RiverSubscription& operator=(RiverSubscription&& other) noexcept;
  RiverSubscription(const RiverSubscription&) = delete;
  RiverSubscription& operator=(const RiverSubscription&) = delete;
  ~RiverSubscription();

  void cancel();
  bool isActive() const;

 private:
  std::weak_ptr<river_detail::Channel> m_channel;
  std::shared_ptr<river_detail::Listener> m_listener;
};

namespace river_detail {

using AnyEvent = std::shared_ptr<const RiverEvent>;

struct Listener {
  std::function<void(const AnyEvent&)> deliver;
  bool active = true;
};

// A broadcast channel of one element type. Delivery is deferred to a later turn of the event loop
// of `context`; each event goes to the listeners subscribed when it was added, in subscription
// order.
class Channel : public std::enable_shared_from_this<Channel> {
 public:
  explicit Channel(QObject* context) : m_context(context) {}
  virtual ~Channel() = default;

  // Whether this channel's element type is T or derives from T (see channelTypeIs).
  virtual bool elementTypeIsA(void (*thrower)()) const = 0;
  // Whether `event` is of this channel's element type.
  virtual bool accepts(const RiverEvent& event) const = 0;

  void add(AnyEvent event);
  std::shared_ptr<Listener> listen(std::function<void(const AnyEvent&)> deliver);
  void remove(const std::shared_ptr<Listener>& listener);
  std::size_t listenerCount() const { return m_listeners.size(); }

 private:
  QObject* m_context;
  std::vector<std::shared_ptr<Listener>> m_listeners;
};

template <typename C>
class TypedChannel final : public Channel {
 public:
  using Channel::Channel;

  bool elementTypeIsA(void (*catcher)()) const override {
    // Throwing a C* and catching it as a T* succeeds exactly when C is T or derives from T: a
    // run-time subtype test between two types that never meet at compile time.
    try {
      throw static_cast<C*>(nullptr);
    } catch (...) {
      try {
        catcher();
      } catch (bool matched) {
        return matched;
      }
    }
    return false;
  }

  bool accepts(const RiverEvent& event) const override {
    return dynamic_cast<const C*>(&event) != nullptr;
  }
};

// Rethrows the exception in flight and answers (by throwing a bool) whether it is a T*.
template <typename T>
void catchAs() {
  try {
    throw;
  } catch (T*) {
    throw true;
  } catch (...) {
    throw false;
  }
}

}  // namespace river_detail

// The receiving end of a channel: events of the channel, seen as T.
template <std::derived_from<RiverEvent> T>
class RiverStream {
 public:
  explicit RiverStream(std::shared_ptr<river_detail::Channel> channel)
      : m_channel(std::move(channel)) {}

  template <typename F>
  [[nodiscard]] RiverSubscription listen(F onEvent) const {
    auto listener = m_channel->listen([onEvent = std::move(onEvent)](const river_detail::AnyEvent& e) {
      onEvent(std::static_pointer_cast<const T>(e));
    });
    return RiverSubscription(m_channel, std::move(listener));
  }

  const river_detail::Channel* channel() const { return m_channel.get(); }

 private:
  std::shared_ptr<river_detail::Channel> m_channel;
};

// The sending end of a channel.
template <std::derived_from<RiverEvent> T>
class RiverSink {
 public:
  explicit RiverSink(std::shared_ptr<river_detail::Channel> channel)
      : m_channel(std::move(channel)) {}

  // Returns at once; listeners receive the event on a later turn of the event loop. An event of a
  // type the channel does not carry is refused with std::invalid_argument.
  void add(std::shared_ptr<const T> event) const;

  template <std::derived_from<T> E, typename... Args>
  void add(Args&&... args) const {
    add(std::make_shared<const E>(std::forward<Args>(args)...));
  }

  const river_detail::Channel* channel() const { return m_channel.get(); }

 private:
  std::shared_ptr<river_detail::Channel> m_channel;
};

// The process-wide event bus: one broadcast channel per event family, looked up by type. Channels
// are made by whichever side asks first and are never removed. UI thread only.
class RiverStreams : public QObject {
  Q_OBJECT

 public:
  explicit RiverStreams(QObject* parent = nullptr);
  ~RiverStreams() override;

  template <std::derived_from<RiverEvent> T = RiverEvent>
  RiverStream<T> stream() {
    return RiverStream<T>(channelFor<T>());
  }

  template <std::derived_from<RiverEvent> T = RiverEvent>
  RiverSink<T> sink() {
    return RiverSink<T>(channelFor<T>());
  }

  std::size_t channelCount() const { return m_channels.size(); }

 private:
  // The first channel whose element type is T or derives from T; else a new channel for T.
  template <typename T>
  std::shared_ptr<river_detail::Channel> channelFor() {
    for (const auto& channel : m_channels) {
      if (channel->elementTypeIsA(&river_detail::catchAs<T>)) return channel;
    }
    m_channels.push_back(std::make_shared<river_detail::TypedChannel<T>>(this));
    return m_channels.back();
  }

  std::vector<std::shared_ptr<river_detail::Channel>> m_channels;
};

template <std::derived_from<RiverEvent> T>
void RiverSink<T>::add(std::shared_ptr<const T> event) const {
  m_channel->add(std::move(event));
}
