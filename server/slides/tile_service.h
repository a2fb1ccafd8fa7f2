#pragma once

// The image port's TileProvider: tiles of the client's pyramid as JPEG, and the speed test's
// stream. Handlers run on gRPC's worker threads; they may block on slide reading.

#include "tile_service.grpc.pb.h"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace kestrova::server {
class Database;
}

namespace kestrova::server::slides {

class SlideLibrary;

// The most tiles one speed test may ask for.
inline constexpr int kMaxSpeedTestTiles = 100;

class TileService final : public tile_service::TileProvider::Service {
 public:
  TileService(Database& db, std::shared_ptr<SlideLibrary> library);

  // A valid session whose user reaches the image's dataset, else UNAUTHENTICATED or
  // PERMISSION_DENIED (an unknown image answers like one the user may not reach). A tile outside
  // the pyramid, an unknown quality or an unreadable slide answers `error` true.
  grpc::Status getTile(grpc::ServerContext* context, const tile_service::TileRequest* request,
                       tile_service::Tile* response) override;
  // Streams `nTiles` (0 to 100) copies of one fixed sample tile at the requested quality.
  grpc::Status speedTest(grpc::ServerContext* context,
                         const tile_service::SpeedTestRequest* request,
                         grpc::ServerWriter<tile_service::Tile>* writer) override;

 private:
  void reportOnce(int64_t imageId, const std::string& reason);

  Database& m_db;
  std::shared_ptr<SlideLibrary> m_library;
  std::mutex m_reportedMutex;
  std::unordered_set<int64_t> m_reported;
};

}  // namespace kestrova::server::slides
