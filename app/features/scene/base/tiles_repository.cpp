/*
 * Keeps tile pictures in a bounded cache and fills it along two paths. Visible tiles missing from
 * it are fetched over the main channel, while tiles around and beneath the view go in chunks to
 * workers on threads of their own, whose results come back as messages. A tile reported broken
 * leaves the cache and waits out a growing back-off, with one timer for all the waits. Channels
 * are set up asynchronously, so direct fetches asked for earlier queue until initialize() ends. A
 * generation number ties worker results to the cache they were requested for.
 */
#include "features/scene/base/tiles_repository.h"

#include "core/connection/secure_channel.h"
#include "core/user/auth_credentials.h"
#include "features/scene/base/tile_call.h"
#include "features/scene/base/tile_worker.h"

#include <QThread>

#include <algorithm>

TilesRepository::TilesRepository(ServiceConnectionConfig config, ImageQuality quality, int workers,
                                 QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_quality(quality),
      m_workerCount(std::clamp(workers, 0, kWorkerCount)) {
  m_clock.start();
  m_retryTimer.setSingleShot(true);
  // A coarse timer may fire up to 5% early, while inBackOff() would still hold the tile back.
  m_retryTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_retryTimer, &QTimer::timeout, this, [this] {
    // One timer serves all the waits, so it is set for the next one before this one is announced.
    scheduleRetry();
    Q_EMIT retryDue();
  });
  initialize();
}

TilesRepository::~TilesRepository() {
  dispose();
}

void TilesRepository::setCredentials(const std::optional<AuthCredentials>& credentials) {
  m_options = MetadataFromSid::buildCallOptions(credentials);
}

void TilesRepository::setTileQuality(ImageQuality quality) {
  // Relies on the enum's values rising with quality.
  if (static_cast<int>(quality) > static_cast<int>(m_quality)) {
    // Better pictures are wanted. Results of requests made before this arrive later and are
    // dropped by their generation.
    m_cache.clear();
    m_order.clear();
    ++m_generation;
    // Set before the signal, so a redraw made in answer to it already fetches at the new quality.
    m_quality = quality;
    Q_EMIT cacheCleared();
    return;
  }
  m_quality = quality;
}

PendingTileRef TilesRepository::cached(const TileCode& code) const {
  auto it = m_cache.constFind(code);
  return it == m_cache.cend() ? nullptr : it->data;
}

void TilesRepository::reportBrokenTile(const TileCode& code) {
  auto it = m_cache.constFind(code);
  // Only the report of a cached picture counts: the placeholder of a tile waiting out its back-off
  // is reported by nobody, and a second report of the same fetch finds nothing.
  if (it == m_cache.cend() || !it->data->isBroken()) return;
  removeFromCache(code);
  BackOff& backOff = m_backOffs[code];
  // The wait doubles with each failure: kFirstRetryMs, then 2, 4 and 8 times that, up to
  // kLongestRetryMs. The shift stops at 16 so that a long run of failures cannot overflow it. The
  // entry stays after its due time to keep the count; a valid picture or endBackOffs() removes it.
  const int delay =
      std::min<qint64>(qint64(kFirstRetryMs) << std::min(backOff.failures, 16), kLongestRetryMs);
  ++backOff.failures;
  backOff.dueMs = m_clock.elapsed() + delay;
  Q_EMIT tileDropped(code);
  scheduleRetry();
}

void TilesRepository::endBackOffs() {
  if (m_backOffs.isEmpty()) return;
  // This forgets the failure counts too, so a tile that fails again starts from the shortest wait.
  m_backOffs.clear();
  m_retryTimer.stop();
  Q_EMIT retryDue();
}

bool TilesRepository::inBackOff(const TileCode& code) const {
  auto it = m_backOffs.constFind(code);
  return it != m_backOffs.cend() && it->dueMs > m_clock.elapsed();
}

qint64 TilesRepository::backOffRemaining(const TileCode& code) const {
  auto it = m_backOffs.constFind(code);
  // Answers -1 when there is nothing to wait for; a tile due at 5000 with the clock at 4200 gives
  // 800.
  if (it == m_backOffs.cend() || it->dueMs <= m_clock.elapsed()) return -1;
  return it->dueMs - m_clock.elapsed();
}

void TilesRepository::scheduleRetry() {
  const qint64 now = m_clock.elapsed();
  qint64 next = -1;
  for (const BackOff& b : std::as_const(m_backOffs)) {
    // Entries already due are passed over: they remain only for their failure count and need no
    // timer.
    if (b.dueMs > now && (next < 0 || b.dueMs < next)) next = b.dueMs;
  }
  if (next < 0) {
    m_retryTimer.stop();
    return;
  }
  m_retryTimer.start(int(next - now));
}

void TilesRepository::dispose() {
  if (m_disposed) return;
  // Set first, so that results and worker messages arriving during or after the shutdown are
  // ignored.
  m_disposed = true;
  m_retryTimer.stop();
  for (const CallHandle& call : std::as_const(m_inFlight)) call.cancel();
  m_inFlight.clear();
  m_awaitingChannel.clear();
  stopWorkers();
}

QCoro::Task<void> TilesRepository::initialize() {
  if (m_settingUp || m_disposed) co_return;
  m_settingUp = true;
  // The object may be destroyed during an await, so self is checked before a member is touched
  // again.
  QPointer<TilesRepository> self(this);
  try {
    QList<std::shared_ptr<grpc::Channel>> channels;
    for (int i = 0; i < m_workerCount; ++i) channels.append(co_await setupChannel(m_config, this));
    auto main = co_await setupChannel(m_config, this);
    if (!self || m_disposed) co_return;
    // Channels are installed only once all of them are set up; a single failure leaves the main
    // channel unset and starts no workers.
    m_channelsToServer = std::move(channels);
    m_channel = std::move(main);
  } catch (const std::exception&) {
    if (!self) co_return;
    // No channel: the visible tiles asked for meanwhile fail and are retried after their back-off;
    // the next redraw that needs the channel sets it up again.
  }
  m_settingUp = false;
  // The queue is taken out before the loop because a listener of tileArrived may ask for tiles
  // again, which appends to it. With m_settingUp already false, such a request can also begin a
  // new setup.
  auto awaiting = std::exchange(m_awaitingChannel, {});
  for (const auto& [code, weak] : awaiting) {
    auto pending = weak.lock();
    if (!pending) continue;
    if (m_channel) {
      startDirect(code, pending);
    } else {
      pending->fail();
      if (cached(code) == pending) Q_EMIT tileArrived(code, pending);
    }
  }
  if (m_channel) startWorkers();
}

void TilesRepository::startWorkers() {
  for (int i = 0; i < m_channelsToServer.size(); ++i) {
    // A worker that cannot start is left out; preloading goes on with the others.
    try {
      auto* thread = new QThread;
      thread->setObjectName(QStringLiteral("tile-worker-%1").arg(i));
      const Poster toMain(this);
      TileWorker::Outbox outbox;
      // Both run on the worker's thread and only post a message to this side.
      outbox.loaded = [toMain, self = this](BGLoadedTile tile) {
        toMain.post([self, tile = std::move(tile)]() mutable { self->onLoaded(std::move(tile)); });
      };
      outbox.failed = [toMain, self = this](BGBatchFailed failed) {
        toMain.post([self, failed = std::move(failed)] { self->onBatchFailed(failed); });
      };
      auto* worker = new TileWorker(m_channelsToServer.at(i), std::move(outbox));
      worker->moveToThread(thread);
      m_threads.append(thread);
      m_workers.append(worker);
      thread->start();
      // The worker announces itself from its own thread once that runs.
      worker->inbox().post([toMain, self = this, worker] {
        toMain.post([self, worker] {
          // The message may be handled after stopWorkers() has deleted the worker, so the pointer
          // is only compared, not followed.
          if (self->m_disposed || !self->m_workers.contains(worker)) return;
          // Workers join in the order their threads get running, so an index here need not match
          // the number in the thread's name.
          self->m_workerInboxes.append(worker);
          Q_EMIT self->workerAnnounced(int(self->m_workerInboxes.size()));
        });
      });
    } catch (const std::exception&) {
    }
  }
  m_channelsToServer.clear();
}

void TilesRepository::stopWorkers() {
  // Emptied first, so no request is posted to a worker that is about to go.
  m_workerInboxes.clear();
  for (QThread* thread : std::as_const(m_threads)) {
    thread->quit();
    thread->wait();
  }
  // The threads have ended: the workers are touched by nobody else now.
  for (TileWorker* worker : std::as_const(m_workers)) delete worker;
  qDeleteAll(m_threads);
  m_workers.clear();
  m_threads.clear();
}

void TilesRepository::onLoaded(BGLoadedTile tile) {
  if (m_disposed) return;
  if (tile.generation != m_generation) {
    // Asked before the cache was cleared for better pictures: not wanted any more.
    m_requested.remove(tile.code);
    return;
  }
  m_requested.remove(tile.code);
  // A direct fetch took the place while the worker was busy. Its entry stays, even if still
  // pending, because a scene may already hold it.
  if (m_cache.contains(tile.code)) return;
  // An invalid tile keeps its failure count and is cached as broken, so the drawing side can
  // report it.
  if (tile.data.valid) m_backOffs.remove(tile.code);
  auto pending = PendingTile::ready(std::move(tile.data));
  addTileToCache(tile.code, pending);
  Q_EMIT tileArrived(tile.code, pending);
}

void TilesRepository::onBatchFailed(const BGBatchFailed& failed) {
  // The tiles the batch never fetched may be preloaded again by a later redraw.
  for (const TileCode& code : failed.remaining) m_requested.remove(code);
}

void TilesRepository::addTileToCache(const TileCode& code, PendingTileRef data) {
  if (m_cache.contains(code)) return;
  m_order.push_back(code);
  // Each entry remembers its place in m_order, which lets removeFromCache() take it out without a
  // search.
  m_cache.insert(code, Entry{std::move(data), std::prev(m_order.end())});
  if (m_cache.size() > kCacheSize) {
    // The oldest insertion goes first; reading a tile through cached() does not renew it.
    m_cache.remove(m_order.front());
    m_order.pop_front();
  }
}

void TilesRepository::removeFromCache(const TileCode& code) {
  auto it = m_cache.find(code);
  if (it == m_cache.end()) return;
  // The order goes first, as its iterator is stored in the entry erased next.
  m_order.erase(it->order);
  m_cache.erase(it);
}

PendingTileRef TilesRepository::fetchDirect(const TileCode& code) {
  auto pending = std::make_shared<PendingTile>();
  // Cached while still pending, so the next redraw finds this fetch instead of starting a second
  // one.
  addTileToCache(code, pending);
  if (m_channel) {
    startDirect(code, pending);
  } else {
    m_awaitingChannel.append({code, pending});
    if (!m_settingUp) initialize();
  }
  return pending;
}

void TilesRepository::startDirect(const TileCode& code, const PendingTileRef& pending) {
  const uint64_t id = m_nextCall++;
  // The call does not keep the picture alive: once the cache and the scenes have let go of it, the
  // result is dropped.
  std::weak_ptr<PendingTile> weak = pending;
  auto onDone = [this, id, code, weak](bool ok, FTileData data) {
    m_inFlight.remove(id);
    auto live = weak.lock();
    if (m_disposed || !live) return;
    if (!ok) {
      live->fail();
    } else {
      if (data.valid) m_backOffs.remove(code);
      live->settle(std::move(data));
    }
    // A tile cleared or evicted meanwhile is no news for the cache.
    if (cached(code) == live) Q_EMIT tileArrived(code, live);
  };
  m_inFlight.insert(
      id, fetchTile(m_channel, code, m_quality, m_options, Poster(this), std::move(onDone)));
}

QList<TileCode> TilesRepository::tilesToPreload(int64_t imgId, const VisibleGrid& grid,
                                                const SizesPyramide& pyramid,
                                                const std::function<bool(const TileCode&)>& known) {
  QList<TileCode> list;
  const ScaleSlice* level = pyramid.slice(grid.levelScale);
  if (!level || grid.isEmpty()) return list;
  const ICoord src = pyramid.srcSize();
  auto add = [&](int64_t z, int64_t row, int64_t col) {
    TileCode code{imgId, z, row, col, getPatchSize(src, z, row, col)};
    if (!known(code)) list.append(code);
  };
  const int64_t r0 = grid.firstRow, r1 = grid.lastRow, c0 = grid.firstCol, c1 = grid.lastCol;
  // One tile beyond the view on each side, kept within the level: visible rows 0 to 2 of a
  // four-row level give rows 0 to 3.
  for (int64_t r = std::max<int64_t>(r0 - 1, 0); r <= std::min(r1 + 1, level->rows - 1); ++r) {
    for (int64_t c = std::max<int64_t>(c0 - 1, 0); c <= std::min(c1 + 1, level->cols - 1); ++c) {
      add(grid.z, r, c);
    }
  }
  const qsizetype g = pyramid.slices.indexOf(*level);
  // The four coarsest levels look two levels ahead, the others one.
  const int depth = g <= 3 ? 2 : 1;
  for (int k = 1; k <= depth; ++k) {
    const int64_t v = int64_t(1) << k;
    // The finer level's factor: from z 4 it is 2, then 1. From z 1 it is 0, as nothing is finer
    // than full resolution.
    const int64_t w = grid.z / v;
    if (w == 0) continue;
    const ScaleSlice* finer = pyramid.slice(grid.levelScale * double(v));
    if (!finer) finer = level;
    // Takes the inner part of what lies beneath the view. Visible rows 1 to 2 with v = 2 cover
    // finer rows 2 to 5, of which 3 and 4 are chosen; a view one row high gives none at v = 2.
    for (int64_t r = std::max<int64_t>(0, r0 * v + 1); r <= std::min(r1 * v, finer->rows - 1);
         ++r) {
      for (int64_t c = std::max<int64_t>(0, c0 * v + 1); c <= std::min(c1 * v, finer->cols - 1);
           ++c) {
        add(w, r, c);
      }
    }
  }
  return list;
}

QList<QList<TileCode>> TilesRepository::splitPreload(QList<TileCode> list, int workers) {
  if (list.size() > kPreloadLimit) list.resize(kPreloadLimit);
  QList<QList<TileCode>> chunks;
  if (workers <= 0 || list.isEmpty()) return chunks;
  // The last worker also takes the remainder: 10 tiles for 4 workers make chunks of 2, 2, 2 and 4.
  // With 3 tiles the first three chunks are empty and the last holds all 3, so callers must expect
  // empty chunks.
  const qsizetype chunk = list.size() / workers;
  for (int i = 0; i < workers; ++i) {
    const qsizetype from = i * chunk;
    const qsizetype to = i == workers - 1 ? list.size() : from + chunk;
    chunks.append(list.mid(from, to - from));
  }
  return chunks;
}

QList<ImageTile> TilesRepository::getTilesGrid(int64_t imgId, const VisibleGrid& grid,
                                               const SizesPyramide& pyramid) {
  QList<ImageTile> tiles;
  if (m_disposed || grid.isEmpty()) return tiles;

  QSet<TileCode> visible;
  visible.reserve(grid.tiles.size());
  for (const TilePlacement& p : grid.tiles) visible.insert(p.code);

  // A visible tile is fetched directly below, so it takes no preload slot; a broken tile waits
  // out its back-off.
  QList<TileCode> preload = tilesToPreload(imgId, grid, pyramid, [&](const TileCode& code) {
    return m_cache.contains(code) || m_requested.contains(code) || visible.contains(code) ||
           inBackOff(code);
  });
  // Cut before the tiles are marked as requested, so those past the limit stay unmarked and a
  // later redraw can choose them.
  if (preload.size() > kPreloadLimit) preload.resize(kPreloadLimit);
  for (const TileCode& code : std::as_const(preload)) m_requested.insert(code);
  if (!preload.isEmpty() && !m_workerInboxes.isEmpty()) {
    const auto chunks = splitPreload(preload, int(m_workerInboxes.size()));
    for (int i = 0; i < chunks.size(); ++i) {
      if (chunks.at(i).isEmpty()) continue;
      // The request carries copies of the options, quality and generation, so the worker reads
      // nothing from this side.
      TilesRequest request{m_options, chunks.at(i), m_quality, m_generation};
      TileWorker* worker = m_workerInboxes.at(i);
      worker->inbox().post(
          [worker, request = std::move(request)]() mutable { worker->handle(std::move(request)); });
      Q_EMIT preloadSent(i, chunks.at(i));
    }
  }

  tiles.reserve(grid.tiles.size());
  for (const TilePlacement& p : grid.tiles) {
    // A visible tile still queued at a worker is fetched directly all the same; the worker's copy
    // is then dropped in onLoaded() if this entry is still cached.
    PendingTileRef data = cached(p.code);
    if (!data) {
      // Waiting out a back-off: a placeholder that stays pending, so nothing reports it again.
      data = inBackOff(p.code) ? std::make_shared<PendingTile>() : fetchDirect(p.code);
    }
    tiles.append(ImageTile{p.code, p.size, p.pos, std::move(data)});
  }
  return tiles;
}
