#pragma once

#include "core/connection/connection_config.h"
#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_events.h"
#include "core/stable_connection/connection_state.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class InternetChecker;
namespace grpc {
class Channel;
}

// How often and how patiently the watch probes. Tests shorten them.
struct ConnectionWatchTimings {
  std::chrono::milliseconds probeInterval{7000};
  std::chrono::milliseconds channelSetupLimit{3000};
  std::chrono::milliseconds probeLimit{3000};
};

// The connection watch. Probes the server's status service at once and then every probe interval,
// follows the internet checker, keeps the current KestrovaConnectionState and publishes on the bus
// one ConnectionOff when the connection is lost and one ConnectionOn when it is back.
//
// The status channel is made at the first probe and made anew after a probe that failed or found
// the server not alive. A ConnectionOff that some holder reported (not the watch) is answered by a
// probe at once (at most one per probe interval; the periodic probe covers the rest), and by a
// ConnectionOn as soon as a probe finds the internet and the server reachable: a report never
// leaves the app offline for good.
//
// Lives for the process; UI thread.
class ConnectionController : public QObject {
  Q_OBJECT

 public:
  ConnectionController(ServiceConnectionConfig check, RiverStreams& river,
                       std::unique_ptr<InternetChecker> internetChecker,
                       ConnectionWatchTimings timings = {}, QObject* parent = nullptr);
  ~ConnectionController() override;

  const KestrovaConnectionState& state() const { return m_state; }
  const ServiceConnectionConfig& service() const { return m_service; }
  // The version the server last said it runs (empty until a probe has heard it).
  const QString& serverVersion() const { return m_serverVersion; }

 Q_SIGNALS:
  void stateChanged();

 private:
  void initialize();
  QCoro::Task<void> updateConnectionToServer();
  QCoro::Task<void> establishChannel();
  QCoro::Task<void> onInternetStatus(bool connected);
  void srvConnectionFailed();
  void updateConnectionState(std::optional<bool> internet, std::optional<bool> server);
  void publish(bool on);
  void onBusEvent(const std::shared_ptr<const ConnectionEvent>& event);

  ServiceConnectionConfig m_service;
  RiverStreams& m_river;
  std::unique_ptr<InternetChecker> m_internetChecker;
  ConnectionWatchTimings m_timings;
  KestrovaConnectionState m_state;
  QString m_serverVersion;
  std::shared_ptr<grpc::Channel> m_channel;
  QTimer m_timer;
  // What the bus was last told: on, or off (by the watch or by a holder's report).
  bool m_busOn = true;
  // Events this watch published, not yet seen coming back over the bus.
  QSet<const void*> m_ownEvents;
  QElapsedTimer m_sinceReportProbe;
  RiverSubscription m_subscription;
};
