#pragma once

// Tiles and previews of slides: opens each slide once, cuts the client's pyramid from it,
// encodes JPEG and keeps the encoded pictures in one cache under a byte budget, in front of an
// optional store on disk. A tile a pyramidal TIFF holds as it is asked for is served from the
// file without decoding. Files are known by path, size and modification time, so a slide file
// that changes gets fresh pictures.
// Safe from any thread (gRPC's workers call it concurrently).

#include "server/slides/encoded_cache.h"
#include "server/slides/slide_source.h"
#include "server/slides/tile_store.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrova::server::slides {

class StoredTiles;

// Where an image's pixels come from, and the full-resolution size the client is told (which the
// pyramid follows).
struct SlideLocator {
  enum class Kind { OpenSlide, Procedural };
  Kind kind = Kind::Procedural;
  std::string path;   // OpenSlide: the slide file
  uint64_t seed = 0;  // Procedural
  int64_t width = 0;
  int64_t height = 0;

  // Names the pixels: equal keys, equal pictures.
  std::string key() const;
};

// Longest side of each PreviewSize value (XS 64, S 128, M 256, L 1024, XL 2048); 0 when unknown.
int previewSide(int previewSize);

class SlideLibrary {
 public:
  enum class Failure { None, OutsidePyramid, UnknownQuality, UnknownSize, Unreadable };
  // Where a picture came from: the memory cache, the store on disk, the slide file as stored, or
  // made from the slide's pixels just now.
  enum class Origin { Memory, Store, File, Made };
  struct Answer {
    EncodedCache::Bytes jpeg;  // null on failure
    Failure failure = Failure::None;
    std::string error;  // why not, for the log
    Origin origin = Origin::Memory;
    bool ok() const { return jpeg != nullptr; }
  };

  // Without a store, pictures live in memory only. Without `passThrough`, every tile is made
  // from the slide's pixels.
  explicit SlideLibrary(size_t cacheBudgetBytes, size_t maxOpenSlides = 16,
                        std::shared_ptr<TileStore> store = nullptr, bool passThrough = true);

  // The tile (z, row, col) of the client's pyramid at a wire ImageQuality value. Fails for a tile
  // outside the pyramid, an unknown quality or a slide that cannot be read.
  Answer tile(const SlideLocator& slide, int64_t z, int64_t row, int64_t col, int imageQuality);
  // The preview at a wire PreviewSize value.
  Answer preview(const SlideLocator& slide, int previewSize);

  // The slide's pixels; throws SlideError when it cannot be opened.
  std::shared_ptr<SlideSource> open(const SlideLocator& slide);

  struct WarmCounts {
    int64_t total = 0;    // tiles and previews looked at
    int64_t made = 0;     // made and written to the store
    int64_t present = 0;  // already in the store, or served from the slide file as stored
    int64_t failed = 0;
  };
  // Fills the store with the slide's tiles of its `levels` coarsest pyramid levels (all when 0 or
  // more than there are) at a wire ImageQuality value, and its previews, on `threads` threads.
  // `progress(done, total)` is called from those threads, one call at a time. Waits until every
  // picture is written. Throws SlideError when there is no store or the slide cannot be opened.
  WarmCounts warm(const SlideLocator& slide, int imageQuality, int levels, int threads,
                  const std::function<void(int64_t, int64_t)>& progress = {});

  const std::shared_ptr<TileStore>& store() const { return m_store; }

 private:
  struct Opened {
    std::shared_ptr<SlideSource> source;
    std::shared_ptr<const StoredTiles> stored;  // null when no level is served as stored
  };

  // The slide's identity: its locator, and for a file its size and modification time. Throws
  // SlideError for a file that is not there.
  std::string identity(const SlideLocator& slide) const;
  Opened opened(const SlideLocator& slide, const std::string& identity);
  Answer make(const std::string& key, const std::function<EncodedCache::Bytes(Origin&)>& producer);
  // The tile from the store or from the slide file as stored; null when it must be made.
  EncodedCache::Bytes findTile(const SlideLocator& slide, const std::string& identity,
                               const std::string& key, int64_t z, int64_t row, int64_t col,
                               int quality, Origin& origin);
  // Makes the tile from the slide's pixels and queues it for the store.
  EncodedCache::Bytes makeTile(const SlideLocator& slide, const std::string& identity,
                               const std::string& key, int64_t z, int64_t row, int64_t col,
                               int quality, bool forWarming);
  // The preview from the store, or made (and then stored). When warming, null for one already
  // stored.
  EncodedCache::Bytes producePreview(const SlideLocator& slide, const std::string& identity,
                                     const std::string& key, int side, bool forWarming,
                                     Origin& origin);
  void forget(const std::string& identity);

  EncodedCache m_cache;
  const size_t m_maxOpen;
  std::shared_ptr<TileStore> m_store;
  const bool m_passThrough;
  std::mutex m_mutex;
  std::list<std::string> m_openOrder;  // most recently used first
  std::unordered_map<std::string, std::pair<Opened, std::list<std::string>::iterator>> m_open;
};

}  // namespace kestrova::server::slides
