#pragma once

// The tile pyramid exactly as the client computes it: level z (1, 2, 4, …) is the full image
// scaled by 1/z with sizes rounded half away from zero; levels are made until the larger side fits
// one 512-pixel tile; edge tiles are sized by integer division from the full-resolution size.
// Pure values; safe on any thread.

#include <cstdint>
#include <vector>

namespace kestrova::server::slides {

inline constexpr int64_t kTileSize = 512;

struct PyramidLevel {
  int64_t z = 1;  // downsampling factor: 1, 2, 4, …
  int64_t height = 0;
  int64_t width = 0;
  int64_t rows = 0;  // ceil(height / 512)
  int64_t cols = 0;  // ceil(width / 512)
  bool operator==(const PyramidLevel&) const = default;
};

struct PatchSize {
  int64_t height = 0;
  int64_t width = 0;
  bool operator==(const PatchSize&) const = default;
};

class Pyramid {
 public:
  // An image without pixels (a side of 0 or less) has no levels.
  Pyramid(int64_t height, int64_t width);

  int64_t height() const { return m_height; }
  int64_t width() const { return m_width; }
  // Finest first: z = 1, 2, 4, … up to the first level whose larger side is at most 512.
  const std::vector<PyramidLevel>& levels() const { return m_levels; }
  // Null when z is not one of the levels.
  const PyramidLevel* level(int64_t z) const;
  // True when (z, row, col) names a tile of the grid.
  bool contains(int64_t z, int64_t row, int64_t col) const;
  // The client's tile size rule; may be 0 on an axis where the rounded level size is one pixel
  // larger than the truncated one (e.g. height 1025 at z = 2, second row).
  PatchSize patchSize(int64_t z, int64_t row, int64_t col) const;

 private:
  int64_t m_height;
  int64_t m_width;
  std::vector<PyramidLevel> m_levels;
};

// Nearest integer, halves away from zero.
int64_t roundHalfAway(double value);

}  // namespace kestrova::server::slides
