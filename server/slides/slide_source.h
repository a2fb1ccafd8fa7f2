#pragma once

// A slide's pixels at any resolution. Implementations are safe to call from several threads.

#include "server/slides/rgb_image.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrova::server::slides {

// A slide that cannot be opened or read. The message is for the log only.
class SlideError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SlideSource {
 public:
  virtual ~SlideSource() = default;

  virtual int64_t width() const = 0;
  virtual int64_t height() const = 0;
  // The objective power the file states, if any.
  virtual std::optional<double> objectivePower() const { return std::nullopt; }

  // `width` × `height` pixels of the image scaled down by `factor` (≥ 1): output pixel (col, row)
  // is the mean of the full-resolution area [(x0 + col)·factor, (x0 + col + 1)·factor) ×
  // [(y0 + row)·factor, (y0 + row + 1)·factor). What lies outside the slide is white.
  // Throws SlideError when the slide cannot be read.
  virtual RgbImage render(double factor, int64_t x0, int64_t y0, int width, int height) const = 0;
};

}  // namespace kestrova::server::slides
