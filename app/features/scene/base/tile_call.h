#pragma once

#include "core/connection/grpc_bridge.h"
#include "features/scene/base/tile_records.h"

#include <functional>
#include <memory>

// Asks the server for one tile at `quality`. `onDone(ok, data)` runs on the poster's thread (not
// at all once its target is gone): `ok` is false when the call itself failed; otherwise `data` is
// the tile as delivered, not valid when the server marked it as an error. Any thread.
CallHandle fetchTile(const std::shared_ptr<grpc::Channel>& channel, const TileCode& code,
                     ImageQuality quality, const CallOptions& options, const Poster& poster,
                     std::function<void(bool ok, FTileData data)> onDone);
