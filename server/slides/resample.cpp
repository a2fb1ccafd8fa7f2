/*
 * Shrinks a rectangle of a source image into an output image by averaging the source area under
 * each output pixel. Coverage weights are worked out once per axis; each needed source row is then
 * reduced horizontally and added, weighted, to the output row being built. Whole-pixel requests at
 * factor 1 skip all of this and copy bytes. Parts of the output outside the source are not
 * written, so the caller's fill shows there.
 */
#include "server/slides/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrova::server::slides {

namespace {

// Which source pixels each output pixel covers, and by how much, along one axis.
struct AxisWeights {
  std::vector<int64_t> first;   // per output pixel: first source index
  std::vector<int32_t> offset;  // per output pixel: start in `weights` (size n + 1)
  std::vector<float> weights;

  // Output pixel i covers the source interval from a to b, clipped to the source. With start 0 and
  // factor 2.5, pixel 1 covers 2.5 to 5 and gets weights 0.5, 1 and 1 for source pixels 2, 3 and
  // 4. An interval wholly outside the source gets no weights.
  AxisWeights(int n, double start, double factor, int64_t sourceSize) {
    first.resize(n);
    offset.resize(n + 1);
    for (int i = 0; i < n; ++i) {
      const double a = start + i * factor;
      const double b = a + factor;
      const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(a)));
      const int64_t hi = std::min<int64_t>(sourceSize, static_cast<int64_t>(std::ceil(b)));
      first[i] = lo;
      offset[i] = static_cast<int32_t>(weights.size());
      for (int64_t k = lo; k < hi; ++k) {
        const double w = std::min(b, double(k + 1)) - std::max(a, double(k));
        weights.push_back(static_cast<float>(std::max(0.0, w)));
      }
    }
    offset[n] = static_cast<int32_t>(weights.size());
  }

  int count(int i) const { return offset[i + 1] - offset[i]; }
};

bool isWhole(double v) {
  return v == std::floor(v);
}

}  // namespace

void resampleArea(const SourceRows& rows, const ResampleArea& area, RgbImage& out) {
  const int w = out.width;
  const int h = out.height;
  if (w <= 0 || h <= 0) return;

  // One-to-one on whole pixels: a plain copy, which is what most full-resolution tiles are.
  if (area.factor == 1.0 && isWhole(area.x0) && isWhole(area.y0)) {
    const auto x0 = static_cast<int64_t>(area.x0);
    const auto y0 = static_cast<int64_t>(area.y0);
    // Clips the copy to columns the source has: with x0 = -3 it starts at output column 3, and
    // with x0 = 512, w = 512 and a source 1000 wide it stops at column 488.
    const int64_t colFrom = std::max<int64_t>(0, -x0);
    const int64_t colTo = std::min<int64_t>(w, area.sourceWidth - x0);
    for (int y = 0; y < h; ++y) {
      const int64_t sy = y0 + y;
      if (sy < 0 || sy >= area.sourceHeight || colFrom >= colTo) continue;
      const uint8_t* src = rows(sy);
      std::memcpy(out.row(y) + colFrom * 3, src + (x0 + colFrom) * 3,
                  static_cast<size_t>(colTo - colFrom) * 3);
    }
    return;
  }

  const AxisWeights cols(w, area.x0, area.factor, area.sourceWidth);
  const AxisWeights lines(h, area.y0, area.factor, area.sourceHeight);

  // Horizontal weight each output column really received. Dividing by it keeps pixels that hang
  // over the source's edge at full brightness instead of darkening them.
  std::vector<float> colSum(w);
  for (int x = 0; x < w; ++x) {
    float s = 0;
    for (int k = cols.offset[x]; k < cols.offset[x + 1]; ++k) s += cols.weights[k];
    colSum[x] = s;
  }

  // Horizontally reduced source rows; neighbouring output rows share at most their boundary row.
  std::vector<float> reduced(static_cast<size_t>(w) * 3);
  // No source row has index -1, so the first call of reduceRow always reads.
  int64_t reducedIndex = -1;
  std::vector<float> acc(static_cast<size_t>(w) * 3);

  auto reduceRow = [&](int64_t index) {
    // A row shared by two output rows is reduced once. At factor 2.5, source row 2 ends output row
    // 0 and begins output row 1.
    if (index == reducedIndex) return;
    const uint8_t* src = rows(index);
    for (int x = 0; x < w; ++x) {
      float r = 0, g = 0, b = 0;
      const uint8_t* p = src + cols.first[x] * 3;
      for (int k = cols.offset[x]; k < cols.offset[x + 1]; ++k, p += 3) {
        const float wt = cols.weights[k];
        r += wt * p[0];
        g += wt * p[1];
        b += wt * p[2];
      }
      reduced[x * 3] = r;
      reduced[x * 3 + 1] = g;
      reduced[x * 3 + 2] = b;
    }
    reducedIndex = index;
  };

  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    float rowWeight = 0;
    for (int k = 0; k < lines.count(y); ++k) {
      const float wt = lines.weights[lines.offset[y] + k];
      // A row without weight adds nothing, so it is not requested from the source.
      if (wt <= 0) continue;
      reduceRow(lines.first[y] + k);
      rowWeight += wt;
      for (int i = 0; i < w * 3; ++i) acc[i] += wt * reduced[i];
    }
    uint8_t* dst = out.row(y);
    for (int x = 0; x < w; ++x) {
      const float total = rowWeight * colSum[x];
      if (total <= 0) continue;  // covers nothing of the source: stays as filled
      for (int c = 0; c < 3; ++c) {
        const float v = acc[x * 3 + c] / total;
        // Adding 0.5 before the cast, which truncates, rounds to nearest: 127.6 becomes 128.
        dst[x * 3 + c] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
      }
    }
  }
}

}  // namespace kestrova::server::slides
