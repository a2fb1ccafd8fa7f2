#pragma once

#include "features/scene/base/tile_geometry.h"
#include "features/scene/base/tile_records.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QThreadPool>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

class TileProcessor;

// The decoded tile pictures of every scene: tile bytes are decoded on a pool of their own (never on
// the UI thread) and kept in a least-recently-used cache bounded in bytes. Tiles that some layer
// showed in its last frame are pinned; on a tie the finer level goes first. Pictures of tiles the
// processor fetched ahead are decoded ahead, below the tiles a layer waits for, so that the next
// field of view is decoded before it is seen. A picture decoded from a fetch that the processor
// has since invalidated (a cleared cache, a dropped tile) is never answered as the tile's own.
// For a view at a steady scale, a smoothly shrunk copy of a picture at its drawn size is made on
// the pool too, so that painting is a plain copy of pixels.
// The API is for the UI thread; the decoders run on the pool.
class TilePictures : public QObject {
  Q_OBJECT

 public:
  // The byte budget of decoded pictures (a 512-px tile in RGB32 is 1 MiB).
  static constexpr int64_t kDecodedTileBudget = int64_t(384) << 20;
  // No tile is larger than this on either side; larger headers are refused before decoding.
  static constexpr int kMaxTileSide = 513;
  // The most a decoder may allocate for one picture, in MiB.
  static constexpr int kDecodeAllocationLimitMb = 4;
  // Shrunk copies kept per picture (views of one slide at different scales).
  static constexpr int kScaledCopies = 3;
  // Ahead decoding stops while pinned pictures fill this share of the budget.
  static constexpr double kAheadPinnedShare = 0.8;

  // What a decoding is for: a tile some layer waits for, one of a level shown (decoded ahead), or
  // one of the level below a shown one (for zooming in).
  enum class Priority { ahead = 0, aheadNear = 1, visible = 2 };

  // A coarser tile's picture to stand in for a tile: draw `source` (picture pixels) of `image`
  // into the tile's box.
  struct Placeholder {
    QImage image;
    QRectF source;
    int64_t z = 0;
  };

  // With a processor, follows its arrivals (decoding ahead) and its invalidations, and reports
  // pictures that do not decode as broken tiles.
  explicit TilePictures(TileProcessor* processor, int64_t budgetBytes = kDecodedTileBudget,
                        QObject* parent = nullptr);
  // Calls off queued decodings and waits for the running ones (at most one tile each).
  ~TilePictures() override;

  // The tile's decoded picture; null while there is none, or when `serial` is that of an
  // invalidated fetch. A picture of another fetch not invalidated since is the same tile's bytes,
  // so it counts as the tile's own. Counts as a use for the eviction order.
  QImage picture(const TileCode& code, uint64_t serial);
  // The tile's picture shrunk to exactly `size` (device pixels) once made; until then null, and
  // making it is queued (after the decodings of visible tiles). Only shrinking is done.
  QImage scaledPicture(const TileCode& code, QSize size);
  // The decoding of this fetch failed (the bytes are not a picture this cache accepts).
  bool hasFailed(const TileCode& code, uint64_t serial) const;
  // A decoding of the tile is queued or running.
  bool isDecoding(const TileCode& code) const;

  // Decodes the tile's picture unless it is cached, failed, in flight at this priority or above,
  // or from an invalidated fetch. Only settled tiles with a picture are decoded.
  void requestDecode(const TileCode& code, const PendingTileRef& data,
                     Priority priority = Priority::visible);

  // The best (finest) cached coarser picture covering the tile, of any fetch; it only stands in.
  std::optional<Placeholder> placeholder(const TileCode& code);

  // What `layer` shows in this frame: pinned until its next frame, and the levels it shows steer
  // the decoding ahead. An empty set (or forgetLayer) unpins.
  void setVisible(const void* layer, const QSet<TileCode>& codes);
  void forgetLayer(const void* layer);

  // Drops every picture and calls off every decoding (the processor cleared its cache).
  void clear();
  // Drops the tile's picture and calls off its decoding (the processor dropped the tile).
  void drop(const TileCode& code);

  int64_t budget() const { return m_budget; }
  int64_t usedBytes() const { return m_used; }
  int count() const { return int(m_entries.size()); }
  bool contains(const TileCode& code) const { return m_entries.contains(code); }
  int64_t pinnedBytes() const;
  // Decodings queued or running.
  int inFlight() const { return int(m_jobs.size()); }
  QThreadPool& pool() { return m_pool; }

  // Pool thread: `bytes` decoded to RGB32, or null when they are empty, not a JPEG or PNG picture,
  // larger than kMaxTileSide on a side, or truncated.
  static QImage decode(const QByteArray& bytes);

 Q_SIGNALS:
  // Pictures became available, gathered over one turn of the event loop.
  void picturesReady(const QSet<TileCode>& codes);

 private:
  struct Job;
  struct Entry {
    TileCode code;
    QImage image;
    uint64_t serial = 0;
    int64_t bytes = 0;
    uint64_t used = 0;     // the use clock when last drawn
    QList<QImage> scaled;  // the picture shrunk to its latest drawn sizes, oldest first
  };
  // Least recently used first; on a tie, the finer level (smaller z) first.
  using OrderKey = std::tuple<uint64_t, int64_t, int64_t, int64_t, int64_t>;
  static OrderKey orderKey(const Entry& e);

  void onArrived(const TileCode& code, const PendingTileRef& data);
  void start(const std::shared_ptr<Job>& job, int poolPriority);
  void deliver();
  void insert(const TileCode& code, QImage image, uint64_t serial);
  void touch(Entry& entry);
  void evict();
  bool isPinned(const TileCode& code) const;
  bool isStale(const TileCode& code, uint64_t serial) const;
  void noteSerial(uint64_t serial);
  void cancelJob(const TileCode& code);
  void cancelStaleAhead();
  std::optional<Priority> aheadPriority(const TileCode& code) const;

  TileProcessor* m_processor;
  int64_t m_budget;
  int64_t m_used = 0;
  uint64_t m_clock = 1;
  QThreadPool m_pool;

  QHash<TileCode, Entry> m_entries;
  std::map<OrderKey, TileCode> m_order;
  QHash<TileCode, std::shared_ptr<Job>> m_jobs;
  QMultiHash<TileCode, std::shared_ptr<Job>> m_scaleJobs;
  QHash<TileCode, uint64_t> m_failed;
  // The newest serial seen, and the serials below which a fetch is invalidated (serials grow with
  // every fetch, so a fetch made after an invalidation is above its mark).
  uint64_t m_newestSerial = 0;
  QHash<TileCode, uint64_t> m_staleBelow;
  uint64_t m_staleBelowAll = 0;

  QHash<const void*, QSet<TileCode>> m_visible;
  // (imgId, z) of the levels some layer shows.
  QSet<std::pair<int64_t, int64_t>> m_visibleLevels;

  // Results handed over by the pool, taken on the UI thread in one go.
  struct Done {
    std::shared_ptr<Job> job;
    QImage image;
  };
  std::mutex m_doneMutex;
  QList<Done> m_done;
};
