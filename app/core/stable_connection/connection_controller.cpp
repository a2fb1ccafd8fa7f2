/*
 * Merges two sources, the internet checker's reports and a periodic status call to the server,
 * into one state, and turns its changes into bus events. Both paths end in updateConnectionState,
 * which stores the state, signals stateChanged and decides whether the bus has to hear of it. What
 * comes back over the bus goes to onBusEvent, which tells the watch's own events from a holder's
 * report. The probe coroutines share m_state and m_channel across their awaits, so either can
 * change while one is suspended.
 */
#include "core/stable_connection/connection_controller.h"

#include "core/connection/grpc_bridge.h"
#include "core/connection/secure_channel.h"
#include "core/stable_connection/connection_events.h"
#include "core/stable_connection/internet_checker.h"

#include "status_service.grpc.pb.h"

#include <QPointer>

ConnectionController::ConnectionController(ServiceConnectionConfig check, RiverStreams& river,
                                           std::unique_ptr<InternetChecker> internetChecker,
                                           ConnectionWatchTimings timings, QObject* parent)
    : QObject(parent),
      m_service(std::move(check)),
      m_river(river),
      m_internetChecker(std::move(internetChecker)),
      m_timings(timings) {
  initialize();
}

ConnectionController::~ConnectionController() = default;

void ConnectionController::initialize() {
  if (!m_internetChecker) m_internetChecker = std::make_unique<InternetChecker>(nullptr);
  // Subscribed before the first probe, so that an event published by that probe also comes back to
  // onBusEvent and leaves m_ownEvents.
  m_subscription = m_river.stream<ConnectionEvent>().listen(
      [this](const std::shared_ptr<const ConnectionEvent>& event) { onBusEvent(event); });

  updateConnectionToServer();

  m_timer.setInterval(m_timings.probeInterval);
  connect(&m_timer, &QTimer::timeout, this, [this] { updateConnectionToServer(); });
  m_timer.start();

  // Connected before start(): a checker with no connectivity source and no endpoints reports
  // inside start(), and a later connection would miss that signal.
  connect(m_internetChecker.get(), &InternetChecker::statusChanged, this,
          [this](bool connected) { onInternetStatus(connected); });
  m_internetChecker->start();
}

QCoro::Task<void> ConnectionController::onInternetStatus(bool connected) {
  if (!connected) {
    updateConnectionState(false, std::nullopt);
    co_return;
  }
  QPointer<ConnectionController> self(this);
  // Back online: learn the server's side first, so that one ConnectionOn reports both.
  if (!m_state.internetConn) co_await updateConnectionToServer();
  if (self) updateConnectionState(true, std::nullopt);
}

QCoro::Task<void> ConnectionController::updateConnectionToServer() {
  QPointer<ConnectionController> self(this);
  co_await establishChannel();
  if (!self) co_return;
  if (!m_channel) {
    updateConnectionState(std::nullopt, false);
    co_return;
  }
  bool alive = false;
  try {
    // Bound to this object: once the watch is gone it resumes with CancelledError.
    const auto [status, version] = co_await unaryCallReadingHeader(
        this, m_channel, RPC_METHOD(StatusService, getStatus), google::protobuf::Empty(),
        "server-version", {}, m_timings.probeLimit);
    alive = status.alive();
    // An empty value leaves the version heard earlier in place.
    if (!version.empty()) m_serverVersion = QString::fromStdString(version);
  } catch (const std::exception&) {
    alive = false;  // any failure counts as an unreachable server
  }
  if (!self) co_return;
  updateConnectionState(std::nullopt, alive);
}

QCoro::Task<void> ConnectionController::establishChannel() {
  // serverConn starts out true, so it is the null channel that makes the first probe build one.
  // After a failed probe serverConn is false, and the next probe replaces the channel even though
  // one exists.
  if (m_channel && m_state.serverConn) co_return;
  QPointer<ConnectionController> self(this);
  try {
    auto channel = co_await setupChannel(m_service, this, m_timings.channelSetupLimit);
    m_channel = std::move(channel);
  } catch (const std::exception&) {
    if (self) srvConnectionFailed();
  }
}

void ConnectionController::srvConnectionFailed() {
  m_channel.reset();
  updateConnectionState(std::nullopt, false);
}

// A nullopt keeps that field, so each source reports only what it knows. From (internet on, server
// on), server=false gives a partial state and one ConnectionOff. If internet=false follows,
// stateChanged fires again but the bus stays quiet, as m_busOn is already false. ConnectionOn goes
// out only when both fields are true again.
void ConnectionController::updateConnectionState(std::optional<bool> internet,
                                                 std::optional<bool> server) {
  const KestrovaConnectionState next = m_state.copyWith(internet, server);
  if (next != m_state) {
    m_state = next;
    Q_EMIT stateChanged();
  }
  // Told in terms of what the bus believes, which a holder's report may have turned off; without
  // reports this is exactly "off when a full state loses a field, on when a partial one is full".
  if (m_busOn && !next.full()) {
    publish(false);
  } else if (!m_busOn && next.full()) {
    publish(true);
  }
}

void ConnectionController::publish(bool on) {
  m_busOn = on;
  std::shared_ptr<const ConnectionEvent> event;
  if (on) {
    event = std::make_shared<const ConnectionOn>();
  } else {
    event = std::make_shared<const ConnectionOff>();
  }
  // Noted before the event is handed over, so that onBusEvent recognises it however soon it is
  // delivered.
  m_ownEvents.insert(event.get());
  m_river.sink<ConnectionEvent>().add(std::move(event));
}

void ConnectionController::onBusEvent(const std::shared_ptr<const ConnectionEvent>& event) {
  if (m_ownEvents.remove(event.get())) return;
  // A report made while the bus is already off adds nothing, and a ConnectionOn from elsewhere is
  // ignored.
  if (!dynamic_cast<const ConnectionOff*>(event.get()) || !m_busOn) return;
  // A holder reported a problem that the watch has not seen.
  m_busOn = false;
  // The clock is invalid until the first report and is restarted only here, so timer probes do not
  // count against the limit. With an interval of 7000 ms, a report 3000 ms after the last probed
  // one only clears m_busOn; one at 7000 ms probes again.
  if (!m_sinceReportProbe.isValid() ||
      m_sinceReportProbe.elapsed() >= m_timings.probeInterval.count()) {
    m_sinceReportProbe.start();
    updateConnectionToServer();
  }
}
