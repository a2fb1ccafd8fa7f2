#pragma once

#include "core/connection/call_options.h"
#include "core/global_settings/image_quality.h"
#include "features/scene/base/tile_geometry.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>

// A tile as the server delivered it: `valid` when the server had it, `image` the encoded picture
// exactly as sent (may be empty).
struct FTileData {
  bool valid = false;
  QByteArray image;
};

// A tile's picture on its way: pending until its call ends, then ready (with its data) or failed
// (the call itself failed). Each fetch makes a new one with its own serial number, so a picture
// decoded from an older fetch (before a quality change or a broken-tile report) is told apart.
// UI thread.
class PendingTile {
 public:
  enum class Status { pending, ready, failed };

  PendingTile();
  // Already settled (a worker's result, or a call that could not start).
  static std::shared_ptr<PendingTile> ready(FTileData data);
  static std::shared_ptr<PendingTile> failed();

  Status status() const { return m_status; }
  bool isPending() const { return m_status == Status::pending; }
  // Ready with a valid, non-empty picture.
  bool hasPicture() const {
    return m_status == Status::ready && m_data.valid && !m_data.image.isEmpty();
  }
  // Failed, or ready but not valid: the drawing side reports it as broken.
  bool isBroken() const {
    return m_status == Status::failed || (m_status == Status::ready && !m_data.valid);
  }
  const FTileData& data() const { return m_data; }
  uint64_t serial() const { return m_serial; }

  // The first outcome wins.
  void settle(FTileData data);
  void fail();

 private:
  Status m_status = Status::pending;
  FTileData m_data;
  uint64_t m_serial;
};

using PendingTileRef = std::shared_ptr<PendingTile>;

// One cache entry.
struct FTile {
  TileCode code;
  PendingTileRef data;
};

// One visible tile for drawing: its drawn size and top-left position in the viewport (before the
// view's rotation), and its pending picture.
struct ImageTile {
  TileCode code;
  DCoord size;
  DCoord pos;
  PendingTileRef data;
};

// Main side → worker: fetch these tiles, in order. `metadata` is the session's call options (plain
// values, nothing that points into a session); `generation` is the cache's generation when the
// request was made, so that results of requests made before a clear are dropped.
struct TilesRequest {
  CallOptions options;
  QList<TileCode> codes;
  ImageQuality quality = ImageQuality::hq;
  uint64_t generation = 0;
};

// Worker → main side: one fetched tile.
struct BGLoadedTile {
  TileCode code;
  FTileData data;
  uint64_t generation = 0;
};

// Worker → main side: a batch ended early on a failed call; `remaining` were never fetched.
struct BGBatchFailed {
  QList<TileCode> remaining;
  uint64_t generation = 0;
};
