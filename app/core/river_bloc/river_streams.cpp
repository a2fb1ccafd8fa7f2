/*
 * Carries events from sinks to listeners through the context object's event loop. add() queues a
 * snapshot of the listeners, so one that subscribes later misses events already queued. The
 * snapshot shares ownership, which keeps a callback alive even if it cancels its own subscription
 * while running.
 */
#include "core/river_bloc/river_streams.h"

#include <QMetaObject>

#include <algorithm>
#include <stdexcept>

RiverSubscription::RiverSubscription(std::weak_ptr<river_detail::Channel> channel,
                                     std::shared_ptr<river_detail::Listener> listener)
    : m_channel(std::move(channel)), m_listener(std::move(listener)) {}

RiverSubscription& RiverSubscription::operator=(RiverSubscription&& other) noexcept {
  if (this != &other) {
    // Without this, the replaced listener would stay registered with no handle left to cancel it.
    cancel();
    m_channel = std::move(other.m_channel);
    m_listener = std::move(other.m_listener);
  }
  return *this;
}

RiverSubscription::~RiverSubscription() { cancel(); }

void RiverSubscription::cancel() {
  if (!m_listener) return;
  // The flag silences deliveries already queued, whose snapshots still hold this listener; the
  // removal below covers later events.
  m_listener->active = false;
  if (auto channel = m_channel.lock()) channel->remove(m_listener);
  m_listener.reset();
}

bool RiverSubscription::isActive() const { return m_listener && m_listener->active; }

namespace river_detail {

void Channel::add(AnyEvent event) {
  if (!event) throw std::invalid_argument("null event");
  // A sink for a base type may share a derived family's channel, so the event's run-time type has
  // to be checked.
  if (!accepts(*event)) throw std::invalid_argument("event of a type this channel does not carry");
  if (m_listeners.empty()) return;  // nobody listens: dropped
  // The listeners of this moment, in subscription order; one that cancels before delivery is
  // skipped.
  QMetaObject::invokeMethod(
      m_context,
      [listeners = m_listeners, event = std::move(event)] {
        for (const auto& listener : listeners) {
          if (listener->active) listener->deliver(event);
        }
      },
      Qt::QueuedConnection);
}

std::shared_ptr<Listener> Channel::listen(std::function<void(const AnyEvent&)> deliver) {
  auto listener = std::make_shared<Listener>();
  listener->deliver = std::move(deliver);
  m_listeners.push_back(listener);
  return listener;
}

void Channel::remove(const std::shared_ptr<Listener>& listener) {
  std::erase(m_listeners, listener);
}

}  // namespace river_detail

RiverStreams::RiverStreams(QObject* parent) : QObject(parent) {}

RiverStreams::~RiverStreams() = default;
