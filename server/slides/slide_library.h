#pragma once

// Tiles and previews of slides: opens each slide once, cuts the client's pyramid from it,
// encodes JPEG and keeps the encoded pictures in one cache under a byte budget.
// Safe from any thread (gRPC's workers call it concurrently).

#include "server/slides/encoded_cache.h"
#include "server/slides/slide_source.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrova::server::slides {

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
  struct Answer {
    EncodedCache::Bytes jpeg;  // null on failure
    Failure failure = Failure::None;
    std::string error;  // why not, for the log
    bool ok() const { return jpeg != nullptr; }
  };

  explicit SlideLibrary(size_t cacheBudgetBytes, size_t maxOpenSlides = 16);

  // The tile (z, row, col) of the client's pyramid at a wire ImageQuality value. Fails for a tile
  // outside the pyramid, an unknown quality or a slide that cannot be read.
  Answer tile(const SlideLocator& slide, int64_t z, int64_t row, int64_t col, int imageQuality);
  // The preview at a wire PreviewSize value.
  Answer preview(const SlideLocator& slide, int previewSize);

  // The slide's pixels; throws SlideError when it cannot be opened.
  std::shared_ptr<SlideSource> open(const SlideLocator& slide);

 private:
  Answer make(const std::string& key, const std::function<EncodedCache::Bytes()>& producer);
  void forget(const std::string& key);

  EncodedCache m_cache;
  const size_t m_maxOpen;
  std::mutex m_mutex;
  std::list<std::string> m_openOrder;  // most recently used first
  std::unordered_map<std::string,
                     std::pair<std::shared_ptr<SlideSource>, std::list<std::string>::iterator>>
      m_open;
};

}  // namespace kestrova::server::slides
