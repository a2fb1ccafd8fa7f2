/*
 * Opens slide files through OpenSlide and renders any rectangle of them at a wanted downsampling
 * factor. open checks the file and hands the handle to an object that closes it on destruction.
 * render picks a stored level, works out which of its pixels the rectangle covers, and lets
 * resampleArea pull them row by row through a callback that reads the level in bands. The buffers
 * are local to each render call.
 */
#include "server/slides/openslide_source.h"

#include "server/slides/resample.h"

#include <openslide.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace kestrova::server::slides {

namespace {

// A level's downsample may be a hair above the power of two it stands for (4.0002).
constexpr double kDownsampleSlack = 1e-3;
// Bounds one read to 16 MB of pixels, however coarse the requested level is.
constexpr int64_t kBandPixels = int64_t{4} << 20;

// An OpenSlide handle keeps its first error and fails from then on, so one check after several
// calls covers them all.
void throwIfFailed(openslide_t* handle, const char* what) {
  if (const char* err = openslide_get_error(handle)) {
    throw SlideError(std::string(what) + ": " + err);
  }
}

}  // namespace

std::shared_ptr<OpenSlideSource> OpenSlideSource::open(const std::string& path) {
  std::error_code ec;
  // The error_code overload answers false instead of throwing when the path cannot be examined, so
  // that case also ends in SlideError.
  if (!std::filesystem::is_regular_file(path, ec)) throw SlideError("no slide file at " + path);
  openslide_t* handle = openslide_open(path.c_str());
  if (!handle) throw SlideError("not a slide OpenSlide reads: " + path);
  // OpenSlide can return a handle that is already in the error state. The message is built before
  // closing because `err` belongs to the handle.
  if (const char* err = openslide_get_error(handle)) {
    std::string message = std::string("cannot open ") + path + ": " + err;
    openslide_close(handle);
    throw SlideError(message);
  }
  // From here the object owns the handle, so the throw below closes it through the destructor. The
  // constructor is private, which rules out make_shared.
  auto source = std::shared_ptr<OpenSlideSource>(new OpenSlideSource(handle));
  if (source->m_width <= 0 || source->m_height <= 0) throw SlideError("empty slide: " + path);
  return source;
}

OpenSlideSource::OpenSlideSource(openslide_t* handle) : m_handle(handle) {
  openslide_get_level0_dimensions(m_handle, &m_width, &m_height);
  if (const char* vendor = openslide_get_property_value(m_handle, OPENSLIDE_PROPERTY_NAME_VENDOR))
    m_vendor = vendor;
  if (const char* power =
          openslide_get_property_value(m_handle, OPENSLIDE_PROPERTY_NAME_OBJECTIVE_POWER)) {
    try {
      const double value = std::stod(power);
      // Zero, negative, NaN and infinite values leave the power unset. stod reads a leading
      // number, so "40x" would count as 40.
      if (value > 0 && std::isfinite(value)) m_objectivePower = value;
    } catch (const std::exception&) {
      // A property that is not a number states nothing.
    }
  }
}

OpenSlideSource::~OpenSlideSource() {
  openslide_close(m_handle);
}

RgbImage OpenSlideSource::render(double factor, int64_t x0, int64_t y0, int width,
                                 int height) const {
  throwIfFailed(m_handle, "slide unreadable");
  RgbImage out(width, height);
  if (width <= 0 || height <= 0) return out;

  // The coarsest level that still has at least the wanted resolution.
  const int32_t levelCount = openslide_get_level_count(m_handle);
  int32_t level = 0;
  double downsample = 1.0;
  for (int32_t l = 0; l < levelCount; ++l) {
    const double d = openslide_get_level_downsample(m_handle, l);
    // For factor 8 and levels of 1, 4 and 16, this picks 4. For factor 4 a level of 4.0002 still
    // passes, the limit being 4.004. A factor below 1 stays on level 0.
    if (d <= factor * (1 + kDownsampleSlack) && d >= downsample) {
      level = l;
      downsample = d;
    }
  }
  int64_t levelWidth = 0, levelHeight = 0;
  openslide_get_level_dimensions(m_handle, level, &levelWidth, &levelHeight);
  throwIfFailed(m_handle, "slide unreadable");

  // The wanted area in the chosen level's pixels, widened to whole pixels and clipped to the level.
  const double ratio = factor / downsample;
  // x0 and y0 count output pixels, and ratio is level pixels per output pixel. With factor 8 on a
  // level of 4, ratio is 2, so x0 = 100 and width 256 cover level columns 200 to 712.
  const double sx0 = static_cast<double>(x0) * ratio;
  const double sy0 = static_cast<double>(y0) * ratio;
  const int64_t readX = std::clamp<int64_t>(static_cast<int64_t>(std::floor(sx0)), 0, levelWidth);
  const int64_t readY = std::clamp<int64_t>(static_cast<int64_t>(std::floor(sy0)), 0, levelHeight);
  const int64_t readRight =
      std::clamp<int64_t>(static_cast<int64_t>(std::ceil(sx0 + width * ratio)), readX, levelWidth);
  const int64_t readBottom = std::clamp<int64_t>(
      static_cast<int64_t>(std::ceil(sy0 + height * ratio)), readY, levelHeight);
  const int64_t readWidth = readRight - readX;
  const int64_t readHeight = readBottom - readY;
  if (readWidth <= 0 || readHeight <= 0) return out;

  // A 5000-pixel-wide read gets bands of 838 rows. At least one row is read even when a single row
  // exceeds kBandPixels.
  const int64_t bandRows = std::max<int64_t>(1, kBandPixels / readWidth);
  std::vector<uint32_t> argb;
  std::vector<uint8_t> rgb;
  int64_t bandStart = -1;
  int64_t bandLength = 0;

  // Reads the band holding `index` (relative to readY) and flattens it over white.
  auto rows = [&](int64_t index) -> const uint8_t* {
    // A row outside the current band starts a new one at that row. Loading it overwrites `rgb`, so
    // a returned pointer is good only until then.
    if (bandStart < 0 || index < bandStart || index >= bandStart + bandLength) {
      bandStart = index;
      bandLength = std::min(bandRows, readHeight - index);
      argb.resize(static_cast<size_t>(readWidth * bandLength));
      rgb.resize(argb.size() * 3);
      // openslide_read_region takes its position in level 0 pixels but its size in pixels of the
      // chosen level, so only the position is scaled.
      const auto level0X = static_cast<int64_t>(std::llround(readX * downsample));
      const auto level0Y = static_cast<int64_t>(std::llround((readY + bandStart) * downsample));
      openslide_read_region(m_handle, argb.data(), level0X, level0Y, level, readWidth, bandLength);
      throwIfFailed(m_handle, "slide read failed");
      // Premultiplied ARGB: composing over white adds what alpha leaves uncovered.
      for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t p = argb[i];
        // Half-transparent red stored as 100 with alpha 128 gives 100 + 127 = 227, and a fully
        // transparent pixel gives white. The cap at 255 stops a colour larger than its alpha from
        // wrapping.
        const uint32_t clear = 255 - (p >> 24);
        rgb[i * 3] = static_cast<uint8_t>(std::min<uint32_t>(255, ((p >> 16) & 0xff) + clear));
        rgb[i * 3 + 1] = static_cast<uint8_t>(std::min<uint32_t>(255, ((p >> 8) & 0xff) + clear));
        rgb[i * 3 + 2] = static_cast<uint8_t>(std::min<uint32_t>(255, (p & 0xff) + clear));
      }
    }
    return rgb.data() + static_cast<size_t>((index - bandStart) * readWidth) * 3;
  };

  ResampleArea area;
  area.sourceWidth = readWidth;
  area.sourceHeight = readHeight;
  // The origin is relative to the pixels read, not to the level: 10.5 with readX 10 becomes 0.5.
  // Left of the slide it is negative, as -3 is clipped to readX 0 and stays -3.
  area.x0 = sx0 - static_cast<double>(readX);
  area.y0 = sy0 - static_cast<double>(readY);
  area.factor = ratio;
  resampleArea(rows, area, out);
  return out;
}

}  // namespace kestrova::server::slides
