/*
 * Answers requests for tiles and previews from the cheapest place that has them, and makes them
 * from the slide's pixels otherwise. A request is checked first, then the slide's identity is
 * computed; that string keys the open slides and begins every picture key. Tiles are looked for in
 * memory, the store and the slide file in turn before being rendered and encoded, while previews
 * go through the memory cache with the store behind it. Warming runs the same making steps on
 * several threads but bypasses the memory cache. One mutex guards the open slides and is not held
 * while a slide is opened or rendered.
 */
#include "server/slides/slide_library.h"

#include "server/slides/jpeg.h"
#include "server/slides/openslide_source.h"
#include "server/slides/procedural_source.h"
#include "server/slides/pyramid.h"
#include "server/slides/stored_tiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace kestrova::server::slides {

namespace {

// Not part of previewKey, so changing it needs a new kStoreVersion, or previews already stored
// keep being served.
constexpr int kPreviewJpegQuality = 85;

}  // namespace

// The size is part of the key because the pyramid follows it: the same pixels declared at another
// size are cut differently. A procedural slide of 1000 by 800 with seed 7 gives proc:1000x800:7.
std::string SlideLocator::key() const {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (kind == Kind::OpenSlide) return "file:" + size + ":" + path;
  return "proc:" + size + ":" + std::to_string(seed);
}

int previewSide(int previewSize) {
  static constexpr std::array<int, 5> kSides{64, 128, 256, 1024, 2048};
  // The 0 returned past the last size is also what ends the loop over preview sizes in warm.
  if (previewSize < 0 || previewSize >= static_cast<int>(kSides.size())) return 0;
  return kSides[static_cast<size_t>(previewSize)];
}

SlideLibrary::SlideLibrary(size_t cacheBudgetBytes, size_t maxOpenSlides,
                           std::shared_ptr<TileStore> store, bool passThrough)
    : m_cache(cacheBudgetBytes),
      m_maxOpen(std::max<size_t>(1, maxOpenSlides)),
      m_store(std::move(store)),
      m_passThrough(passThrough) {}

// Runs for every request, so a changed file is noticed at once: its new size or time gives a new
// key, and pictures under the old key are no longer asked for. Procedural slides have no file
// behind them, so the locator's key is enough.
std::string SlideLibrary::identity(const SlideLocator& slide) const {
  if (slide.kind != SlideLocator::Kind::OpenSlide) return slide.key();
  struct stat info {};
  if (::stat(slide.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw SlideError("no slide file at " + slide.path);
  // Joined into one count of nanoseconds: 5 s and 20 ns give 5000000020, so two writes within the
  // same second can still differ.
  const auto mtime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return slide.key() + "|" + std::to_string(info.st_size) + "@" + std::to_string(mtime);
}

std::shared_ptr<SlideSource> SlideLibrary::open(const SlideLocator& slide) {
  return opened(slide, identity(slide)).source;
}

// Returns the open slide for an identity, opening it if needed, and keeps the most recently used
// ones. The result holds shared pointers, so a slide evicted or forgotten meanwhile stays alive
// until its last user is done.
SlideLibrary::Opened SlideLibrary::opened(const SlideLocator& slide, const std::string& key) {
  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_open.find(key); it != m_open.end()) {
      // splice moves the list node without invalidating iterators, so the one kept in m_open still
      // points at it.
      m_openOrder.splice(m_openOrder.begin(), m_openOrder, it->second.second);
      return it->second.first;
    }
  }
  // Opened outside the lock: a slow file never holds up the others. Two threads may open the same
  // file at once; the second copy is simply dropped.
  Opened source;
  // Failures throw before anything is added to the map, so a slide that cannot be opened leaves no
  // entry and is tried again next time.
  if (slide.kind == SlideLocator::Kind::OpenSlide) {
    auto file = OpenSlideSource::open(slide.path);
    // Only formats whose levels are the TIFF's own directories, tile for tile; others (overlapping
    // tiles, images placed on a canvas, …) need OpenSlide's reading.
    if (m_passThrough && (file->vendor() == "generic-tiff" || file->vendor() == "aperio"))
      source.stored = StoredTiles::open(slide.path, slide.width, slide.height);
    source.source = std::move(file);
  } else {
    if (slide.width <= 0 || slide.height <= 0) throw SlideError("procedural slide without size");
    source.source = std::make_shared<ProceduralSource>(slide.seed, slide.width, slide.height);
  }
  std::lock_guard lock(m_mutex);
  // Looked up again because another thread may have added the slide while the lock was free.
  // Without this, push_front would add a second node for a key that emplace then refuses, and the
  // list and map would disagree.
  if (auto it = m_open.find(key); it != m_open.end()) return it->second.first;
  m_openOrder.push_front(key);
  m_open.emplace(key, std::make_pair(source, m_openOrder.begin()));
  // The newest slide is at the front, so it survives. The map entry goes first, since its key is
  // read from the list node that pop_back destroys.
  while (m_open.size() > m_maxOpen) {
    m_open.erase(m_openOrder.back());
    m_openOrder.pop_back();
  }
  return source;
}

// Drops only the open handle; pictures already cached under this identity stay. An unknown
// identity is ignored.
void SlideLibrary::forget(const std::string& key) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_open.find(key); it != m_open.end()) {
    m_openOrder.erase(it->second.second);
    m_open.erase(it);
  }
}

// Turns the producer's exceptions into an Unreadable answer. A producer must not return null here,
// as the answer would then fail without a reason; that is why warm calls producePreview directly.
SlideLibrary::Answer SlideLibrary::make(
    const std::string& key, const std::function<EncodedCache::Bytes(Origin&)>& producer) {
  Origin origin = Origin::Memory;  // unless the producer runs
  try {
    auto bytes = m_cache.getOrMake(key, [&] { return producer(origin); });
    return {std::move(bytes), Failure::None, {}, origin};
  } catch (const std::exception& e) {
    return {nullptr, Failure::Unreadable, e.what()};
  }
}

namespace {

// The version names the encoder's settings: pictures stored by a differently configured server
// are not taken for ours.
std::string tileKey(const std::string& identity, int64_t z, int64_t row, int64_t col, int quality) {
  return identity + "|t" + std::to_string(z) + "/" + std::to_string(row) + "/" +
         std::to_string(col) + "/" + std::to_string(quality);
}

std::string previewKey(const std::string& identity, int side) {
  return identity + "|p" + std::to_string(side);
}

// Put in front of store keys only, not memory keys. A new value makes everything stored before a
// miss.
constexpr const char* kStoreVersion = "v1|";

}  // namespace

EncodedCache::Bytes SlideLibrary::findTile(const SlideLocator& slide, const std::string& identity,
                                           const std::string& key, int64_t z, int64_t row,
                                           int64_t col, int quality, Origin& origin) {
  // The store is asked first because a hit there needs no open slide. origin is set only on a hit,
  // so the caller's value stands when null is returned.
  if (m_store) {
    if (auto bytes = m_store->find(kStoreVersion + key)) {
      origin = Origin::Store;
      return bytes;
    }
  }
  // Tiles the file holds as they are asked for are as quick to read from it as from the store.
  if (const auto stored = opened(slide, identity).stored) {
    if (auto jpeg = stored->tile(z, row, col, quality)) {
      origin = Origin::File;
      return std::make_shared<const std::string>(std::move(*jpeg));
    }
  }
  return nullptr;
}

EncodedCache::Bytes SlideLibrary::makeTile(const SlideLocator& slide, const std::string& identity,
                                           const std::string& key, int64_t z, int64_t row,
                                           int64_t col, int quality, bool forWarming) {
  const Opened source = opened(slide, identity);
  const Pyramid pyramid(slide.height, slide.width);
  // The client's size; a sliver it computes as 0 pixels still gets one, since a picture needs one.
  const PatchSize patch = pyramid.patchSize(z, row, col);
  const int width = static_cast<int>(std::max<int64_t>(1, patch.width));
  const int height = static_cast<int>(std::max<int64_t>(1, patch.height));
  // The position is in pixels of level z, not of the full image: column 3 starts at 1536 whatever
  // z is.
  const RgbImage pixels = source.source->render(static_cast<double>(z), col * kTileSize,
                                                row * kTileSize, width, height);
  auto bytes = std::make_shared<const std::string>(encodeJpeg(pixels, quality));
  if (m_store) m_store->put(kStoreVersion + key, bytes, forWarming);
  return bytes;
}

EncodedCache::Bytes SlideLibrary::producePreview(const SlideLocator& slide,
                                                 const std::string& identity,
                                                 const std::string& key, int side, bool forWarming,
                                                 Origin& origin) {
  // Store and memory share the key apart from the version prefix.
  const std::string storeKey = kStoreVersion + key;
  if (m_store) {
    // Set ahead of both early returns below, and replaced by Made once a preview has really been
    // encoded.
    origin = Origin::Store;
    // Warming needs only to know that the preview exists, so it is not read.
    if (forWarming && m_store->contains(storeKey)) return nullptr;
    if (!forWarming) {
      if (auto bytes = m_store->find(storeKey)) return bytes;
    }
  }
  const auto source = opened(slide, identity).source;
  const int64_t longest = std::max(slide.width, slide.height);
  // The longer side shrinks to side, and a smaller slide is never enlarged. For 4000 by 3000 at
  // side 256 the factor is 15.625, giving 256 by 192; a slide 100 pixels long keeps factor 1 at
  // that side.
  const double factor = static_cast<double>(longest) / std::min<int64_t>(side, longest);
  const int width = static_cast<int>(std::max<int64_t>(1, roundHalfAway(slide.width / factor)));
  const int height = static_cast<int>(std::max<int64_t>(1, roundHalfAway(slide.height / factor)));
  const RgbImage pixels = source->render(factor, 0, 0, width, height);
  auto bytes = std::make_shared<const std::string>(encodeJpeg(pixels, kPreviewJpegQuality));
  if (m_store) m_store->put(storeKey, bytes, forWarming);
  origin = Origin::Made;
  return bytes;
}

SlideLibrary::Answer SlideLibrary::tile(const SlideLocator& slide, int64_t z, int64_t row,
                                        int64_t col, int imageQuality) {
  // The wire value becomes the encoder's quality here, and the keys below carry the latter. Both
  // checks come before identity, so a bad request never touches the disk.
  const auto quality = jpegQualityFor(imageQuality);
  if (!quality) return {nullptr, Failure::UnknownQuality, "unknown image quality"};
  const Pyramid pyramid(slide.height, slide.width);
  if (!pyramid.contains(z, row, col))
    return {nullptr, Failure::OutsidePyramid, "tile outside the pyramid"};

  std::string id;
  try {
    id = identity(slide);
  } catch (const std::exception& e) {
    return {nullptr, Failure::Unreadable, e.what()};
  }
  const std::string key = tileKey(id, z, row, col, *quality);
  // Checked before findTile, so a tile in memory costs neither a store lookup nor an open slide.
  if (auto bytes = m_cache.find(key)) return {std::move(bytes), Failure::None, {}, Origin::Memory};
  // What the store or the file answers is not kept in memory: reading it again costs less than
  // the first touch of the memory that would keep it (about 15 µs against 350 µs a tile on a
  // virtual machine), and the memory is left to the tiles that are slow to make.
  try {
    Origin origin = Origin::Memory;
    if (auto bytes = findTile(slide, id, key, z, row, col, *quality, origin))
      return {std::move(bytes), Failure::None, {}, origin};
  } catch (const std::exception& e) {
    // The failure may lie in the open handle, so the next request opens the file afresh.
    forget(id);
    return {nullptr, Failure::Unreadable, e.what()};
  }
  Answer answer = make(key, [&](Origin& origin) {
    origin = Origin::Made;
    return makeTile(slide, id, key, z, row, col, *quality, false);
  });
  if (!answer.ok()) forget(id);  // a broken handle is reopened next time
  return answer;
}

SlideLibrary::Answer SlideLibrary::preview(const SlideLocator& slide, int previewSize) {
  const int side = previewSide(previewSize);
  if (side == 0) return {nullptr, Failure::UnknownSize, "unknown preview size"};
  if (slide.width <= 0 || slide.height <= 0)
    return {nullptr, Failure::Unreadable, "slide without size"};
  std::string id;
  try {
    id = identity(slide);
  } catch (const std::exception& e) {
    return {nullptr, Failure::Unreadable, e.what()};
  }
  const std::string key = previewKey(id, side);
  Answer answer = make(
      key, [&](Origin& origin) { return producePreview(slide, id, key, side, false, origin); });
  if (!answer.ok()) forget(id);
  return answer;
}

SlideLibrary::WarmCounts SlideLibrary::warm(const SlideLocator& slide, int imageQuality, int levels,
                                            int threads,
                                            const std::function<void(int64_t, int64_t)>& progress) {
  // All conditions are checked before any thread starts, so these errors reach the caller as
  // exceptions; failures of single pictures are only counted.
  if (!m_store) throw SlideError("no tile store");
  if (!m_store->writable()) throw SlideError("the tile store cannot be written");
  const auto quality = jpegQualityFor(imageQuality);
  if (!quality) throw SlideError("unknown image quality");
  const std::string id = identity(slide);
  opened(slide, id);  // a slide that cannot be opened fails here, once

  // Coarsest levels first: they are what a viewer asks for on opening.
  const Pyramid pyramid(slide.height, slide.width);
  auto pyramidLevels = pyramid.levels();
  std::reverse(pyramidLevels.begin(), pyramidLevels.end());
  // The order is already reversed, so cutting the tail keeps the coarsest: with z = 8, 4, 2, 1 and
  // levels = 2, tiles of 8 and 4 are made.
  if (levels > 0 && static_cast<size_t>(levels) < pyramidLevels.size())
    pyramidLevels.resize(static_cast<size_t>(levels));
  struct Work {
    int64_t z, row, col;  // z 0: a preview of side `row`
  };
  std::vector<Work> work;
  for (int size = 0; previewSide(size) != 0; ++size) work.push_back({0, previewSide(size), 0});
  for (const auto& l : pyramidLevels) {
    for (int64_t row = 0; row < l.rows; ++row) {
      for (int64_t col = 0; col < l.cols; ++col) work.push_back({l.z, row, col});
    }
  }

  WarmCounts counts;
  counts.total = static_cast<int64_t>(work.size());
  std::atomic<size_t> next{0};
  std::mutex countsMutex;
  auto worker = [&] {
    // The atomic increment hands each index to exactly one worker, so no picture is processed
    // twice and the work balances itself when some tiles are slower.
    for (size_t i = next++; i < work.size(); i = next++) {
      const Work& w = work[i];
      Origin origin = Origin::Store;
      bool failed = false;
      try {
        if (w.z == 0) {
          producePreview(slide, id, previewKey(id, static_cast<int>(w.row)),
                         static_cast<int>(w.row), true, origin);
        } else {
          const std::string key = tileKey(id, w.z, w.row, w.col, *quality);
          const auto stored = opened(slide, id).stored;
          // A tile the slide file can serve as it is needs no copy in the store, so it counts as
          // present.
          if ((m_store->contains(kStoreVersion + key)) ||
              (stored && stored->tile(w.z, w.row, w.col, *quality))) {
            origin = Origin::Store;
          } else {
            makeTile(slide, id, key, w.z, w.row, w.col, *quality, true);
            origin = Origin::Made;
          }
        }
      } catch (const std::exception&) {
        // One bad picture does not stop the rest, and an exception leaving a pool thread would end
        // the program.
        failed = true;
      }
      // Held through the progress call as well, which keeps the calls one at a time and the
      // numbers rising. The callback should be quick and must not throw, as it runs outside the
      // try.
      std::lock_guard lock(countsMutex);
      if (failed) {
        ++counts.failed;
      } else if (origin == Origin::Made) {
        ++counts.made;
      } else {
        ++counts.present;
      }
      if (progress) progress(counts.made + counts.present + counts.failed, counts.total);
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is a worker too: 4 threads means 3 in the pool, and 0
  // or less leaves the caller alone.
  for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  // Must follow the joins, when no worker can queue another picture.
  m_store->flush();
  return counts;
}

}  // namespace kestrova::server::slides
