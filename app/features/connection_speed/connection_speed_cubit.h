#pragma once

#include "core/connection/connection_config.h"
#include "core/global_settings/image_quality.h"
#include "core/state/cubit.h"
#include "core/user/auth_credentials.h"
#include "features/connection_speed/connection_speed_results.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace grpc {
class Channel;
}
namespace tile_service {
class Tile;
}
template <typename Response>
class ServerStream;

struct ConnectionSpeedTestInitial {
  bool operator==(const ConnectionSpeedTestInitial&) const = default;
};
struct ConnectionSpeedTestInProgress {
  int run = 0;  // 0 … total − 1
  int total = 10;
  bool operator==(const ConnectionSpeedTestInProgress&) const = default;
};
struct ConnectionSpeedTestFinished {
  ConnectionSpeedTestResults results;
  bool operator==(const ConnectionSpeedTestFinished&) const = default;
};
struct ConnectionSpeedTestError {
  bool operator==(const ConnectionSpeedTestError&) const = default;
};
using ServerConnectionSpeedState =
    std::variant<ConnectionSpeedTestInitial, ConnectionSpeedTestInProgress,
                 ConnectionSpeedTestFinished, ConnectionSpeedTestError>;

// Measures how fast the image service delivers tiles: ten runs in a row, each one `speedTest`
// stream of ten tiles, timed from the call to the stream's end. The figure is the tiles that
// arrived intact over the summed time. A run fails the test when its stream ends with an error,
// when 5 s pass without a message, when it takes longer than 30 s, or when not one intact tile
// arrived; a failed run's call is cancelled on the wire. One holder per session; its channel is set
// up once, when it is made. UI thread.
class ConnectionSpeedCubit : public Cubit<ServerConnectionSpeedState> {
  Q_OBJECT

 public:
  static constexpr int kRuns = 10;
  static constexpr int kTilesPerRun = 10;
  static constexpr std::chrono::milliseconds kMessageGapLimit{5'000};
  static constexpr std::chrono::milliseconds kRunLimit{30'000};

  ConnectionSpeedCubit(AuthCredentials credentials, ServiceConnectionConfig image,
                       QObject* parent = nullptr);
  ~ConnectionSpeedCubit() override;

  // Starts a test at `quality` from run 0; a test under way is abandoned (its call cancelled).
  // Asked while the channel is still being set up, the test starts once it is ready.
  void update(ImageQuality quality);

  // A run's stream is open.
  bool isCallActive() const { return m_stream != nullptr; }

  // Cancels the call under way; nothing is emitted afterwards.
  void close() override;

 private:
  QCoro::Task<void> prepareChannel();
  void startTest(ImageQuality quality);
  // One run: opens the stream, its clock and its 30-s cap.
  void getSpeedTestResults();
  void onTile(const tile_service::Tile& tile);
  void onRunEnded();
  void fail();
  void stopRun();

  AuthCredentials m_credentials;
  ServiceConnectionConfig m_image;
  std::shared_ptr<grpc::Channel> m_channel;
  bool m_settingUp = true;
  std::optional<ImageQuality> m_waitingQuality;

  // The test under way.
  ImageQuality m_quality = ImageQuality::hq;
  int m_run = 0;
  int m_tiles = 0;
  std::chrono::microseconds m_elapsed{0};
  // The run under way.
  std::unique_ptr<ServerStream<tile_service::Tile>> m_stream;
  int m_runTiles = 0;
  QElapsedTimer m_clock;
  QTimer m_cap;
};
