/*
 * Turns a tile code into a unary request and the reply into tile data, keeping a failed call apart
 * from a tile the server rejected.
 */
#include "features/scene/base/tile_call.h"

#include "tile_service.grpc.pb.h"

CallHandle fetchTile(const std::shared_ptr<grpc::Channel>& channel, const TileCode& code,
                     ImageQuality quality, const CallOptions& options, const Poster& poster,
                     std::function<void(bool ok, FTileData data)> onDone) {
  tile_service::TileRequest request;
  request.set_imgid(static_cast<int32_t>(code.imgId));
  request.set_z(static_cast<int32_t>(code.z));
  request.set_y(static_cast<int32_t>(code.y));
  request.set_x(static_cast<int32_t>(code.x));
  // Cast by number, so both enums must keep the same values.
  request.set_quality(static_cast<tile_service::ImageQuality>(quality));
  return startUnaryCall(
      channel, RPC_METHOD(tile_service::TileProvider, getTile), request, options, poster,
      kUnaryWaitLimit,
      [onDone = std::move(onDone)](const grpc::Status& status, const tile_service::Tile& tile) {
        FTileData data;
        // A failed call passes on default data with false; a tile marked as an error arrives with
        // true, but not valid and without bytes.
        if (status.ok()) {
          data.valid = !tile.error();
          if (data.valid)
            data.image = QByteArray(tile.data().data(), qsizetype(tile.data().size()));
        }
        onDone(status.ok(), std::move(data));
      });
}
