/*
 * Derives the tile grid of every pyramid level from the full image size, then answers which tiles
 * exist and how large each one is. The constructor builds the levels once and the queries only
 * read them. Grid membership follows the rounded level sizes, while tile sizes follow truncating
 * division of the full size.
 */
#include "server/slides/pyramid.h"

#include <algorithm>
#include <cmath>

namespace kestrova::server::slides {

int64_t roundHalfAway(double value) {
  return static_cast<int64_t>(std::llround(value));
}

namespace {

PyramidLevel makeLevel(int64_t z, int64_t height, int64_t width) {
  PyramidLevel level;
  level.z = z;
  level.height = height;
  level.width = width;
  level.rows = (height + kTileSize - 1) / kTileSize;
  level.cols = (width + kTileSize - 1) / kTileSize;
  return level;
}

}  // namespace

Pyramid::Pyramid(int64_t height, int64_t width) : m_height(height), m_width(width) {
  if (height <= 0 || width <= 0) return;
  m_levels.push_back(makeLevel(1, height, width));
  double scale = 1.0;
  int64_t z = 1;
  // Each level is scaled from the full size, so rounding does not add up: 1025 gives 513 at z = 2
  // and 256 at z = 4, where halving 513 would give 257.
  while (std::max(m_levels.back().height, m_levels.back().width) >= kTileSize + 1) {
    scale /= 2;
    z *= 2;
    m_levels.push_back(makeLevel(z, roundHalfAway(static_cast<double>(height) * scale),
                                 roundHalfAway(static_cast<double>(width) * scale)));
  }
}

const PyramidLevel* Pyramid::level(int64_t z) const {
  for (const auto& level : m_levels) {
    if (level.z == z) return &level;
  }
  return nullptr;
}

bool Pyramid::contains(int64_t z, int64_t row, int64_t col) const {
  const PyramidLevel* l = level(z);
  return l && row >= 0 && col >= 0 && row < l->rows && col < l->cols;
}

PatchSize Pyramid::patchSize(int64_t z, int64_t row, int64_t col) const {
  // Does not check its arguments: a tile beyond the grid can come out with a negative size, so ask
  // contains first.
  const int64_t span = kTileSize * z;
  const int64_t width = (std::min((col + 1) * span, m_width) - col * span) / z;
  const int64_t height = (std::min((row + 1) * span, m_height) - row * span) / z;
  return {height, width};
}

}  // namespace kestrova::server::slides
