/*
 * Answers each redraw by turning the view into the grid of tiles that cover it and asking the
 * repository for their pictures, cached or still on their way. The repository's signals are passed
 * on unchanged to whoever listens to this object. A ConnectionOn on the river cuts short the waits
 * of broken tiles. After disposal update() answers nothing, and the destructor disposes if nobody
 * did before.
 */
#include "features/scene/base/tile_processor.h"

#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_events.h"
#include "core/user/auth_credentials.h"
#include "features/scene/base/tiles_repository.h"

TileProcessor::TileProcessor(ServiceConnectionConfig image, ImageQuality quality,
                             RiverStreams* river, QObject* parent)
    : QObject(parent),
      m_repository(std::make_unique<TilesRepository>(std::move(image), quality,
                                                     TilesRepository::kWorkerCount)) {
  connect(m_repository.get(), &TilesRepository::tileArrived, this, &TileProcessor::tileArrived);
  connect(m_repository.get(), &TilesRepository::cacheCleared, this, &TileProcessor::cacheCleared);
  connect(m_repository.get(), &TilesRepository::tileDropped, this, &TileProcessor::tileDropped);
  connect(m_repository.get(), &TilesRepository::retryDue, this, &TileProcessor::retryDue);
  if (river) {
    m_connectionEvents = std::make_unique<RiverSubscription>(
        river->stream<ConnectionEvent>().listen([this](std::shared_ptr<const ConnectionEvent> e) {
          if (std::dynamic_pointer_cast<const ConnectionOn>(e)) m_repository->endBackOffs();
        }));
  }
}

TileProcessor::~TileProcessor() {
  dispose();
}

QList<ImageTile> TileProcessor::update(const SceneDescriptor& descriptor, DCoord viewport) {
  if (m_disposed) return {};
  const SizesPyramide& pyramid = sizesPyramide(descriptor);
  const VisibleGrid grid = visibleTiles(descriptor, viewport, pyramid);
  if (grid.isEmpty()) return {};
  // dsId stops here: a tile is identified by imgId, level factor, row and column.
  return m_repository->getTilesGrid(descriptor.imgId, grid, pyramid);
}

// Builds the pyramid once per (dsId, imgId), so the size in the first descriptor counts. The
// reference points into the hash, and a later insertion may move its entries: don't hold it across
// another call.
const SizesPyramide& TileProcessor::sizesPyramide(const SceneDescriptor& descriptor) {
  const std::pair key{descriptor.dsId, descriptor.imgId};
  auto it = m_pyramids.find(key);
  if (it == m_pyramids.end()) {
    it = m_pyramids.insert(key, SizesPyramide(descriptor.size.y, descriptor.size.x));
  }
  return *it;
}

void TileProcessor::setCredentials(const std::optional<AuthCredentials>& credentials) {
  m_repository->setCredentials(credentials);
}

void TileProcessor::setTileQuality(ImageQuality quality) {
  m_repository->setTileQuality(quality);
}

ImageQuality TileProcessor::quality() const {
  return m_repository->quality();
}

void TileProcessor::reportBrokenTile(const TileCode& code) {
  m_repository->reportBrokenTile(code);
}

void TileProcessor::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  // The subscription goes first, so no ConnectionOn can reach the repository while it shuts down.
  m_connectionEvents.reset();
  m_repository->dispose();
}
