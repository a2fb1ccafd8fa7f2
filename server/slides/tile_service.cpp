/*
 * Answers tile requests and the speed test over gRPC, with the tiles coming from the shared
 * SlideLibrary. A tile request passes the session, the access check and the image lookup, in that
 * order, before the library is asked. Refusals and exceptions travel as a gRPC status, while a
 * tile that cannot be made travels as an OK answer with its error flag set. The speed test takes
 * one sample tile from the same library and streams it repeatedly.
 */
#include "server/slides/tile_service.h"

#include "server/content/access.h"
#include "server/core/auth_context.h"
#include "server/core/request_log.h"
#include "server/slides/image_slides.h"
#include "server/slides/jpeg.h"
#include "server/slides/slide_library.h"

namespace kestrova::server::slides {

namespace {

// The speed test's sample: one full-resolution tile of a fixed synthetic slide, so every run
// measures the same bytes.
SlideLocator speedTestSlide() {
  SlideLocator slide;
  slide.kind = SlideLocator::Kind::Procedural;
  slide.seed = 0x5eed7e57;
  slide.width = 4096;
  slide.height = 4096;
  return slide;
}

grpc::Status internalError() {
  return grpc::Status(grpc::StatusCode::INTERNAL, "the server could not answer");
}

grpc::Status notReachable() {
  return grpc::Status(grpc::StatusCode::PERMISSION_DENIED,
                      "the image is not available to this user");
}

}  // namespace

TileService::TileService(Database& db, std::shared_ptr<SlideLibrary> library)
    : m_db(db), m_library(std::move(library)) {}

// An id stays in the set as long as the service lives, so a later failure of the same image is not
// logged even if its reason differs.
void TileService::reportOnce(int64_t imageId, const std::string& reason) {
  {
    std::lock_guard lock(m_reportedMutex);
    if (!m_reported.insert(imageId).second) return;
  }
  // Logged after the lock is released, so other handlers do not wait for the log.
  logLine("kestrova-server: image " + std::to_string(imageId) + ": " + reason);
}

grpc::Status TileService::getTile(grpc::ServerContext* context,
                                  const tile_service::TileRequest* request,
                                  tile_service::Tile* response) {
  try {
    const auto user = userFromContext(*context, m_db);
    if (!user) return unauthenticated();
    if (!content::userMayReachImage(m_db, *user, request->imgid())) return notReachable();
    const auto image = findImageSlide(m_db, request->imgid());
    if (!image) {
      response->set_error(true);
      return grpc::Status::OK;
    }
    // y goes before x: the row first, then the column.
    const auto answer = m_library->tile(image->slide, request->z(), request->y(), request->x(),
                                        static_cast<int>(request->quality()));
    if (!answer.ok()) {
      // Out-of-pyramid requests are the client's business; an unreadable slide is the operator's.
      if (answer.failure == SlideLibrary::Failure::Unreadable) {
        reportOnce(request->imgid(), answer.error);
      }
      response->set_error(true);
      return grpc::Status::OK;
    }
    response->set_data(*answer.jpeg);
    return grpc::Status::OK;
  } catch (const std::exception& e) {
    // The exception's text goes to the log only; the client gets a fixed message.
    logLine(std::string("kestrova-server: getTile: ") + e.what());
    return internalError();
  }
}

grpc::Status TileService::speedTest(grpc::ServerContext* context,
                                    const tile_service::SpeedTestRequest* request,
                                    grpc::ServerWriter<tile_service::Tile>* writer) {
  try {
    if (!userFromContext(*context, m_db)) return unauthenticated();
    const int count = request->ntiles();
    if (count < 0 || count > kMaxSpeedTestTiles) {
      return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                          "nTiles must be between 0 and " + std::to_string(kMaxSpeedTestTiles));
    }
    const auto quality = static_cast<int>(request->quality());
    if (!jpegQualityFor(quality)) {
      return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "unknown image quality");
    }
    // Comes after both checks, so a count of 0 with an unknown quality is still refused.
    if (count == 0) return grpc::Status::OK;
    // Full resolution at 512 pixels a tile makes 8 × 8 tiles of the 4096 × 4096 slide, so row 2,
    // column 3 lies inside it. Fetched once, before the loop, so the stream's pace does not depend
    // on encoding.
    const auto answer = m_library->tile(speedTestSlide(), 1, 2, 3, quality);
    if (!answer.ok()) {
      logLine("kestrova-server: speedTest: " + answer.error);
      return internalError();
    }
    tile_service::Tile tile;
    tile.set_data(*answer.jpeg);
    for (int i = 0; i < count; ++i) {
      // Write() returns false once the stream is broken; leaving early still ends in OK.
      if (context->IsCancelled() || !writer->Write(tile)) break;
    }
    return grpc::Status::OK;
  } catch (const std::exception& e) {
    logLine(std::string("kestrova-server: speedTest: ") + e.what());
    return internalError();
  }
}

}  // namespace kestrova::server::slides
