#pragma once

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/connection/grpc_bridge.h"
#include "core/global_settings/image_quality.h"
#include "features/scene/base/tile_geometry.h"
#include "features/scene/base/tile_records.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>
#include <optional>

struct AuthCredentials;
class QThread;
class TileWorker;
namespace grpc {
class Channel;
}

// The work behind the tile processor: the cache of encoded tiles shared by every scene, the direct
// fetches of visible tiles on the main channel, and the four background workers that preload the
// tiles around a view and beneath it.
//
// UI thread. The workers run on threads of their own and talk to it only by messages.
class TilesRepository : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCacheSize = 2000;
  static constexpr int kWorkerCount = 4;
  static constexpr int kPreloadLimit = 50;
  // A broken tile is asked again after 0.5 s, then after twice as long each time, up to 30 s.
  static constexpr int kFirstRetryMs = 500;
  static constexpr int kLongestRetryMs = 30'000;

  // Starts setting up the channels, then the workers (`workers` of them; tests use fewer).
  TilesRepository(ServiceConnectionConfig config, ImageQuality quality, int workers = kWorkerCount,
                  QObject* parent = nullptr);
  ~TilesRepository() override;

  void setCredentials(const std::optional<AuthCredentials>& credentials);
  void setTileQuality(ImageQuality quality);
  ImageQuality quality() const { return m_quality; }
  void reportBrokenTile(const TileCode& code);
  // The connection is back: every broken tile may be asked again at once.
  void endBackOffs();
  void dispose();

  // The visible tiles of `grid` with their pending pictures; hands the preload list to the workers
  // and fetches visible tiles that are not cached.
  QList<ImageTile> getTilesGrid(int64_t imgId, const VisibleGrid& grid,
                                const SizesPyramide& pyramid);

  // The tiles around the visible ones and beneath them that nobody has asked for yet, in the order
  // they are handed out: the same level with one tile of margin, then up to two finer levels.
  // `known` tells which tiles are cached, requested or otherwise not to be preloaded.
  static QList<TileCode> tilesToPreload(int64_t imgId, const VisibleGrid& grid,
                                        const SizesPyramide& pyramid,
                                        const std::function<bool(const TileCode&)>& known);
  // The first kPreloadLimit entries split among `workers`: equal chunks, the remainder to the last.
  static QList<QList<TileCode>> splitPreload(QList<TileCode> list, int workers);

  // What tests and the processor look at.
  bool isCached(const TileCode& code) const { return m_cache.contains(code); }
  PendingTileRef cached(const TileCode& code) const;
  bool isRequested(const TileCode& code) const { return m_requested.contains(code); }
  qsizetype cacheCount() const { return m_cache.size(); }
  qsizetype requestedCount() const { return m_requested.size(); }
  int announcedWorkers() const { return int(m_workerInboxes.size()); }
  bool hasMainChannel() const { return m_channel != nullptr; }
  uint64_t generation() const { return m_generation; }
  // Milliseconds until a broken tile may be asked again; -1 when it waits for nothing.
  qint64 backOffRemaining(const TileCode& code) const;
  // Direct fetches on the main channel still on the wire.
  qsizetype directInFlight() const { return m_inFlight.size(); }

 Q_SIGNALS:
  void tileArrived(const TileCode& code, const PendingTileRef& data);
  void cacheCleared();
  void tileDropped(const TileCode& code);
  void retryDue();
  // A worker announced itself and takes part in preloading from now on.
  void workerAnnounced(int count);
  // A batch handed to worker `worker` (tests watch the split).
  void preloadSent(int worker, const QList<TileCode>& codes);

 private:
  struct Entry {
    PendingTileRef data;
    std::list<TileCode>::iterator order;
  };
  struct BackOff {
    int failures = 0;
    qint64 dueMs = 0;
  };

  QCoro::Task<void> initialize();
  void startWorkers();
  void stopWorkers();
  void onLoaded(BGLoadedTile tile);
  void onBatchFailed(const BGBatchFailed& failed);

  PendingTileRef fetchDirect(const TileCode& code);
  void startDirect(const TileCode& code, const PendingTileRef& pending);
  void addTileToCache(const TileCode& code, PendingTileRef data);
  void removeFromCache(const TileCode& code);
  bool inBackOff(const TileCode& code) const;
  void scheduleRetry();

  ServiceConnectionConfig m_config;
  ImageQuality m_quality;
  int m_workerCount;
  CallOptions m_options;
  bool m_disposed = false;

  std::shared_ptr<grpc::Channel> m_channel;
  QList<std::shared_ptr<grpc::Channel>> m_channelsToServer;
  bool m_settingUp = false;
  // Visible tiles asked for before the main channel was there.
  QList<std::pair<TileCode, std::weak_ptr<PendingTile>>> m_awaitingChannel;

  QList<QThread*> m_threads;
  QList<TileWorker*> m_workers;
  // The workers that announced themselves, in the order they did.
  QList<TileWorker*> m_workerInboxes;

  QHash<TileCode, Entry> m_cache;
  std::list<TileCode> m_order;  // insertion order, oldest first
  QSet<TileCode> m_requested;
  uint64_t m_generation = 1;

  uint64_t m_nextCall = 1;
  QHash<uint64_t, CallHandle> m_inFlight;

  QHash<TileCode, BackOff> m_backOffs;
  QElapsedTimer m_clock;
  QTimer m_retryTimer;
};
