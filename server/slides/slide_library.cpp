#include "server/slides/slide_library.h"

#include "server/slides/jpeg.h"
#include "server/slides/openslide_source.h"
#include "server/slides/procedural_source.h"
#include "server/slides/pyramid.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrova::server::slides {

namespace {

constexpr int kPreviewJpegQuality = 85;

}  // namespace

std::string SlideLocator::key() const {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (kind == Kind::OpenSlide) return "file:" + size + ":" + path;
  return "proc:" + size + ":" + std::to_string(seed);
}

int previewSide(int previewSize) {
  static constexpr std::array<int, 5> kSides{64, 128, 256, 1024, 2048};
  if (previewSize < 0 || previewSize >= static_cast<int>(kSides.size())) return 0;
  return kSides[static_cast<size_t>(previewSize)];
}

SlideLibrary::SlideLibrary(size_t cacheBudgetBytes, size_t maxOpenSlides)
    : m_cache(cacheBudgetBytes), m_maxOpen(std::max<size_t>(1, maxOpenSlides)) {}

std::shared_ptr<SlideSource> SlideLibrary::open(const SlideLocator& slide) {
  const std::string key = slide.key();
  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_open.find(key); it != m_open.end()) {
      m_openOrder.splice(m_openOrder.begin(), m_openOrder, it->second.second);
      return it->second.first;
    }
  }
  // Opened outside the lock: a slow file never holds up the others. Two threads may open the same
  // file at once; the second copy is simply dropped.
  std::shared_ptr<SlideSource> source;
  if (slide.kind == SlideLocator::Kind::OpenSlide) {
    source = OpenSlideSource::open(slide.path);
  } else {
    if (slide.width <= 0 || slide.height <= 0) throw SlideError("procedural slide without size");
    source = std::make_shared<ProceduralSource>(slide.seed, slide.width, slide.height);
  }
  std::lock_guard lock(m_mutex);
  if (auto it = m_open.find(key); it != m_open.end()) return it->second.first;
  m_openOrder.push_front(key);
  m_open.emplace(key, std::make_pair(source, m_openOrder.begin()));
  while (m_open.size() > m_maxOpen) {
    m_open.erase(m_openOrder.back());
    m_openOrder.pop_back();
  }
  return source;
}

void SlideLibrary::forget(const std::string& key) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_open.find(key); it != m_open.end()) {
    m_openOrder.erase(it->second.second);
    m_open.erase(it);
  }
}

SlideLibrary::Answer SlideLibrary::make(const std::string& key,
                                        const std::function<EncodedCache::Bytes()>& producer) {
  try {
    return {m_cache.getOrMake(key, producer), Failure::None, {}};
  } catch (const std::exception& e) {
    return {nullptr, Failure::Unreadable, e.what()};
  }
}

SlideLibrary::Answer SlideLibrary::tile(const SlideLocator& slide, int64_t z, int64_t row,
                                        int64_t col, int imageQuality) {
  const auto quality = jpegQualityFor(imageQuality);
  if (!quality) return {nullptr, Failure::UnknownQuality, "unknown image quality"};
  const Pyramid pyramid(slide.height, slide.width);
  if (!pyramid.contains(z, row, col))
    return {nullptr, Failure::OutsidePyramid, "tile outside the pyramid"};
  // The client's size; a sliver it computes as 0 pixels still gets one, since a picture needs one.
  const PatchSize patch = pyramid.patchSize(z, row, col);
  const int width = static_cast<int>(std::max<int64_t>(1, patch.width));
  const int height = static_cast<int>(std::max<int64_t>(1, patch.height));

  const std::string slideKey = slide.key();
  const std::string key = slideKey + "|t" + std::to_string(z) + "/" + std::to_string(row) + "/" +
                          std::to_string(col) + "/" + std::to_string(*quality);
  Answer answer = make(key, [&] {
    const auto source = open(slide);
    const RgbImage pixels =
        source->render(static_cast<double>(z), col * kTileSize, row * kTileSize, width, height);
    return std::make_shared<const std::string>(encodeJpeg(pixels, *quality));
  });
  if (!answer.ok()) forget(slideKey);  // a broken handle is reopened next time
  return answer;
}

SlideLibrary::Answer SlideLibrary::preview(const SlideLocator& slide, int previewSize) {
  const int side = previewSide(previewSize);
  if (side == 0) return {nullptr, Failure::UnknownSize, "unknown preview size"};
  if (slide.width <= 0 || slide.height <= 0)
    return {nullptr, Failure::Unreadable, "slide without size"};
  const std::string slideKey = slide.key();
  const std::string key = slideKey + "|p" + std::to_string(side);
  Answer answer = make(key, [&] {
    const auto source = open(slide);
    const int64_t longest = std::max(slide.width, slide.height);
    const double factor = static_cast<double>(longest) / std::min<int64_t>(side, longest);
    const int width = static_cast<int>(std::max<int64_t>(1, roundHalfAway(slide.width / factor)));
    const int height = static_cast<int>(std::max<int64_t>(1, roundHalfAway(slide.height / factor)));
    const RgbImage pixels = source->render(factor, 0, 0, width, height);
    return std::make_shared<const std::string>(encodeJpeg(pixels, kPreviewJpegQuality));
  });
  if (!answer.ok()) forget(slideKey);
  return answer;
}

}  // namespace kestrova::server::slides
