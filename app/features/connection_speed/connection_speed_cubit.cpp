#include "features/connection_speed/connection_speed_cubit.h"

#include "core/connection/call_options.h"
#include "core/connection/grpc_bridge.h"
#include "core/connection/secure_channel.h"

#include "tile_service.grpc.pb.h"

#include <utility>

ConnectionSpeedCubit::ConnectionSpeedCubit(AuthCredentials credentials,
                                           ServiceConnectionConfig image, QObject* parent)
    : Cubit(ConnectionSpeedTestInitial{}, parent),
      m_credentials(std::move(credentials)),
      m_image(std::move(image)) {
  m_cap.setSingleShot(true);
  // A coarse timer could end the run up to 5 % before its limit.
  m_cap.setTimerType(Qt::PreciseTimer);
  m_cap.setInterval(kRunLimit);
  connect(&m_cap, &QTimer::timeout, this, &ConnectionSpeedCubit::fail);
  prepareChannel();
}

ConnectionSpeedCubit::~ConnectionSpeedCubit() {
  stopRun();
}

QCoro::Task<void> ConnectionSpeedCubit::prepareChannel() {
  const OpenGuard open = openGuard();
  std::shared_ptr<grpc::Channel> channel;
  try {
    channel = co_await setupChannel(m_image, this);
  } catch (const std::exception&) {
    // CancelledError: this holder is gone. Any other failure leaves the holder without a channel,
    // and a test then fails at once.
  }
  if (!open) co_return;
  m_channel = std::move(channel);
  m_settingUp = false;
  if (const auto waiting = std::exchange(m_waitingQuality, std::nullopt)) startTest(*waiting);
}

void ConnectionSpeedCubit::update(ImageQuality quality) {
  if (isClosed()) return;
  stopRun();
  if (m_settingUp) {
    m_waitingQuality = quality;
    emitState(ConnectionSpeedTestInProgress{0, kRuns});
    return;
  }
  startTest(quality);
}

void ConnectionSpeedCubit::startTest(ImageQuality quality) {
  if (!m_channel) {
    emitState(ConnectionSpeedTestError{});
    return;
  }
  m_quality = quality;
  m_run = 0;
  m_tiles = 0;
  m_elapsed = {};
  getSpeedTestResults();
}

void ConnectionSpeedCubit::getSpeedTestResults() {
  emitState(ConnectionSpeedTestInProgress{m_run, kRuns});
  tile_service::SpeedTestRequest request;
  request.set_ntiles(kTilesPerRun);
  request.set_quality(static_cast<tile_service::ImageQuality>(m_quality));
  m_runTiles = 0;
  m_clock.start();
  m_stream = serverStreamCall(m_channel, RPC_METHOD(tile_service::TileProvider, speedTest), request,
                              MetadataFromSid::buildCallOptions(m_credentials), kMessageGapLimit);
  m_cap.start();
  // The handlers run only while the stream lives, and the stream lives in this holder.
  m_stream->listen([this](tile_service::Tile tile) { onTile(tile); },
                   [this](std::exception_ptr) { fail(); }, [this] { onRunEnded(); });
}

void ConnectionSpeedCubit::onTile(const tile_service::Tile& tile) {
  // A tile the server could not make is no delivered tile.
  if (!tile.error()) ++m_runTiles;
}

void ConnectionSpeedCubit::onRunEnded() {
  const auto elapsed = std::chrono::microseconds(m_clock.nsecsElapsed() / 1000);
  // Errors (an error status, the message watch) failed the run already; a stream that ended well
  // without one intact tile measured nothing.
  if (m_runTiles == 0) return fail();
  m_cap.stop();
  m_tiles += m_runTiles;
  m_elapsed += elapsed;
  ++m_run;
  if (m_run < kRuns) return getSpeedTestResults();
  m_stream.reset();
  emitState(ConnectionSpeedTestFinished{{m_tiles, m_elapsed}});
}

void ConnectionSpeedCubit::fail() {
  stopRun();
  emitState(ConnectionSpeedTestError{});
}

void ConnectionSpeedCubit::stopRun() {
  m_cap.stop();
  m_waitingQuality.reset();
  // Destroying the stream cancels its call on the wire and ends its deliveries.
  m_stream.reset();
}

void ConnectionSpeedCubit::close() {
  stopRun();
  Cubit::close();
}
