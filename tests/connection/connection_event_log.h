#pragma once

// The connection events published on a bus, in order: "on", "off". For tests of the holders that
// react to the connection watch.

#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_events.h"

#include <QStringList>

class BusLog {
 public:
  explicit BusLog(RiverStreams& river)
      : m_subscription(river.stream<ConnectionEvent>().listen(
            [this](const std::shared_ptr<const ConnectionEvent>& event) {
              m_events << (dynamic_cast<const ConnectionOn*>(event.get()) ? "on" : "off");
            })) {}
  const QStringList& events() const { return m_events; }

 private:
  QStringList m_events;
  RiverSubscription m_subscription;
};
