#pragma once

#include "core/river_bloc/river_bloc.h"
#include "core/stable_connection/connection_events.h"

#include <deque>
#include <memory>
#include <typeinfo>

// The base of the holders that talk to the server. While the connection is lost it holds back the
// events added to it — at most one per event class, the newest content at the place of the first —
// and hands them over when the connection returns; when none arrived, it hands over again the last
// event taken before the loss whose handler did not finish (markEventHandled was not called).
//
// It follows ConnectionOn / ConnectionOff on the bus at once, outside the holder's queue of events.
// One made while the connection is lost believes it is up until the next ConnectionOff.
// UI thread.
template <std::derived_from<RiverEvent> Event, typename S>
class AutoReconnectingBloc : public RiverBloc<Event, S> {
 public:
  using EventPtr = typename RiverBloc<Event, S>::EventPtr;

  AutoReconnectingBloc(RiverStreams& river, S initial, QObject* parent = nullptr)
      : RiverBloc<Event, S>(river, std::move(initial), parent) {
    m_connectionEvents = river.template stream<ConnectionEvent>().listen(
        [this](const std::shared_ptr<const ConnectionEvent>& event) { onConnectionEvent(*event); });
  }

  using RiverBloc<Event, S>::add;

  // A connection event is taken at once. Any other event becomes the last event; it is handled now
  // when connected, else held back.
  void add(EventPtr event) override {
    if (!event || this->isClosed()) return;
    if (const auto* connection = dynamic_cast<const ConnectionEvent*>(event.get())) {
      onConnectionEvent(*connection);
      return;
    }
    m_lastEvent = event;
    if (m_connected) {
      RiverBloc<Event, S>::add(std::move(event));
      return;
    }
    hold(std::move(event));
    m_lastEvent.reset();
  }

  void close() override {
    m_connectionEvents.cancel();
    m_pending.clear();
    m_lastEvent.reset();
    RiverBloc<Event, S>::close();
  }

  bool isConnected() const { return m_connected; }
  std::size_t pendingCount() const { return m_pending.size(); }

 protected:
  // The handler of the current event finished successfully: nothing to replay.
  void markEventHandled() { m_lastEvent.reset(); }
  // A call failed in a way that means the server is out of reach: publishes ConnectionOff.
  void reportConnectionProblem() {
    this->river().template sink<ConnectionEvent>().template add<ConnectionOff>();
  }

 private:
  void hold(EventPtr event) {
    for (auto& held : m_pending) {
      if (typeid(*held) == typeid(*event)) {
        held = std::move(event);
        return;
      }
    }
    m_pending.push_back(std::move(event));
  }

  void onConnectionEvent(const ConnectionEvent& event) {
    if (dynamic_cast<const ConnectionOff*>(&event)) {
      m_connected = false;
    } else if (dynamic_cast<const ConnectionOn*>(&event)) {
      m_connected = true;
      drain();
    }
  }

  void drain() {
    if (m_lastEvent) m_pending.push_back(std::exchange(m_lastEvent, nullptr));
    while (!m_pending.empty()) {
      EventPtr next = std::move(m_pending.front());
      m_pending.pop_front();
      try {
        add(std::move(next));
      } catch (...) {
        // A replay that cannot be handled is dropped; the others still go.
      }
    }
  }

  bool m_connected = true;
  std::deque<EventPtr> m_pending;
  EventPtr m_lastEvent;
  RiverSubscription m_connectionEvents;
};
