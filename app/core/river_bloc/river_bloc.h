#pragma once

#include "core/river_bloc/river_event.h"
#include "core/river_bloc/river_streams.h"
#include "core/state/bloc.h"

#include <QPointer>

#include <concepts>
#include <vector>

// The sending end of a channel as a holder uses it: what it adds is dropped once the holder is
// closed or gone, so that work finishing after its session ended says nothing on the bus.
template <std::derived_from<RiverEvent> T>
class HolderSink {
 public:
  HolderSink(RiverSink<T> sink, const StateHolder& holder)
      : m_sink(std::move(sink)), m_holder(&holder) {}

  void add(std::shared_ptr<const T> event) const {
    if (m_holder && !m_holder->isClosed()) m_sink.add(std::move(event));
  }

  template <std::derived_from<T> E, typename... Args>
  void add(Args&&... args) const {
    if (m_holder && !m_holder->isClosed()) m_sink.template add<E>(std::forward<Args>(args)...);
  }

 private:
  RiverSink<T> m_sink;
  QPointer<const StateHolder> m_holder;
};

// The bus as one holder sees it: it listens as anyone does and publishes only while it is open.
class HolderRiver {
 public:
  HolderRiver(RiverStreams& river, const StateHolder& holder) : m_river(river), m_holder(holder) {}

  template <std::derived_from<RiverEvent> T = RiverEvent>
  RiverStream<T> stream() const {
    return m_river.stream<T>();
  }

  template <std::derived_from<RiverEvent> T = RiverEvent>
  HolderSink<T> sink() const {
    return HolderSink<T>(m_river.sink<T>(), m_holder);
  }

 private:
  RiverStreams& m_river;
  const StateHolder& m_holder;
};

// An event-driven holder that publishes on the bus and turns bus events into its own events.
template <std::derived_from<RiverEvent> Event, typename S>
class RiverBloc : public Bloc<Event, S> {
 public:
  RiverBloc(RiverStreams& river, S initial, QObject* parent = nullptr)
      : Bloc<Event, S>(std::move(initial), parent), m_river(river) {}

  // Publishing through it stops with close().
  HolderRiver river() const { return HolderRiver(m_river, *this); }

  // Registers `handler` for E and forwards every E that arrives on the channel of family F through
  // this holder's add(). A second call for the same E has no effect.
  template <std::derived_from<RiverEvent> F = RiverEvent, typename E = Event, typename Handler>
  requires std::derived_from<E, F> && std::derived_from<E, Event>
  void onRiverStream(Handler handler) {
    try {
      this->template on<E>(std::move(handler));
    } catch (const StateError&) {
      return;  // already handled: keep the first registration and its subscription
    }
    m_subscriptions.push_back(
        m_river.template stream<F>().listen([this](const std::shared_ptr<const F>& event) {
          if (auto concrete = std::dynamic_pointer_cast<const E>(event)) this->add(concrete);
        }));
  }

  // Ends the bus subscriptions in the order they were made, then closes the holder.
  void close() override {
    for (auto& subscription : m_subscriptions) subscription.cancel();
    m_subscriptions.clear();
    Bloc<Event, S>::close();
  }

 private:
  RiverStreams& m_river;
  std::vector<RiverSubscription> m_subscriptions;
};

// A method-driven holder that publishes on the bus and reacts to bus events with callbacks.
template <typename S>
class RiverCubit : public Cubit<S> {
 public:
  RiverCubit(RiverStreams& river, S initial, QObject* parent = nullptr)
      : Cubit<S>(std::move(initial), parent), m_river(river) {}

  // Publishing through it stops with close().
  HolderRiver river() const { return HolderRiver(m_river, *this); }

  // Calls `callback(event)` for every E that arrives on the channel of family F.
  template <std::derived_from<RiverEvent> F = RiverEvent, std::derived_from<F> E = F,
            typename Callback>
  void onRiverStream(Callback callback) {
    m_subscriptions.push_back(m_river.template stream<F>().listen(
        [callback = std::move(callback)](const std::shared_ptr<const F>& event) {
          if (auto concrete = std::dynamic_pointer_cast<const E>(event)) callback(concrete);
        }));
  }

  void close() override {
    for (auto& subscription : m_subscriptions) subscription.cancel();
    m_subscriptions.clear();
    Cubit<S>::close();
  }

 private:
  RiverStreams& m_river;
  std::vector<RiverSubscription> m_subscriptions;
};

// The base of the annotation tools: any bus event in, tool states out.
template <typename S>
class ToolRiverBloc : public RiverBloc<RiverEvent, S> {
 public:
  using RiverBloc<RiverEvent, S>::RiverBloc;
};
