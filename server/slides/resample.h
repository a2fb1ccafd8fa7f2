#pragma once

// Area (box) resampling with fractional pixel coverage: every output pixel is the mean of the
// source area it covers. Used to make pyramid levels from whatever resolution a slide offers.

#include "server/slides/rgb_image.h"

#include <cstdint>
#include <functional>

namespace kestrova::server::slides {

// Supplies the RGB row `index` (0 ≤ index < rows) of a source `width` pixels wide. Rows are asked
// for in non-decreasing order, so a source may read them in bands.
using SourceRows = std::function<const uint8_t*(int64_t index)>;

struct ResampleArea {
  int64_t sourceWidth = 0;
  int64_t sourceHeight = 0;
  double x0 = 0;      // source position of the output's left edge
  double y0 = 0;      // source position of the output's top edge
  double factor = 1;  // source pixels per output pixel, on both axes
};

// Fills `out` (its size already set). Output pixels that cover no source pixel stay white.
void resampleArea(const SourceRows& rows, const ResampleArea& area, RgbImage& out);

}  // namespace kestrova::server::slides
