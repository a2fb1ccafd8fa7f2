#pragma once

#include "core/connection/connection_config.h"
#include "core/global_settings/image_quality.h"
#include "features/scene/base/tile_geometry.h"
#include "features/scene/base/tile_records.h"

#include <QHash>
#include <QObject>
#include <utility>

#include <memory>
#include <optional>

struct AuthCredentials;
class RiverStreams;
class RiverSubscription;
class TilesRepository;

// The one object through which scenes get tiles; made once at start-up and shared by every scene.
// For each redraw, update() answers the visible tiles with their pending pictures and, as a side
// effect, hands the tiles around the view and the finer ones beneath it to four background workers,
// so that panning and zooming in find them cached. UI thread.
class TileProcessor : public QObject {
  Q_OBJECT

 public:
  static constexpr int tileSize = kTileSize;

  // Starts setting up the channels and the workers at once, without waiting. With `river`, a
  // ConnectionOn on the bus ends every broken tile's back-off.
  TileProcessor(ServiceConnectionConfig image, ImageQuality quality, RiverStreams* river = nullptr,
                QObject* parent = nullptr);
  ~TileProcessor() override;

  // The visible tiles of `descriptor` in a viewport of `viewport` (height, width) pixels, row by
  // row. Never waits. Nothing (and no request) for a descriptor or viewport that cannot be drawn.
  QList<ImageTile> update(const SceneDescriptor& descriptor, DCoord viewport);

  // The image's pyramid, built from descriptor.size on first use and kept.
  const SizesPyramide& sizesPyramide(const SceneDescriptor& descriptor);

  // Later requests carry these credentials' session (or none).
  void setCredentials(const std::optional<AuthCredentials>& credentials);
  // A better quality than the current one clears the cache; a lower one keeps it.
  void setTileQuality(ImageQuality quality);
  ImageQuality quality() const;
  // Takes the tile out of the cache; it is fetched again once its back-off has passed.
  void reportBrokenTile(const TileCode& code);

  // Stops the workers and drops every call's result; called once at shutdown.
  void dispose();
  bool isDisposed() const { return m_disposed; }

  TilesRepository& repository() { return *m_repository; }

 Q_SIGNALS:
  // A tile's picture arrived (fetched directly or by a worker) and is in the cache.
  void tileArrived(const TileCode& code, const PendingTileRef& data);
  // The cache was cleared (a better quality): pictures decoded before are stale.
  void cacheCleared();
  // One tile left the cache after a broken-tile report.
  void tileDropped(const TileCode& code);
  // A broken tile's back-off has passed: a redraw fetches it again.
  void retryDue();

 private:
  std::unique_ptr<TilesRepository> m_repository;
  // By (dsId, imgId); asked on every frame, so no text key is made each time.
  QHash<std::pair<int64_t, int64_t>, SizesPyramide> m_pyramids;
  std::unique_ptr<RiverSubscription> m_connectionEvents;
  bool m_disposed = false;
};
