#pragma once

#include "server/slides/slide_source.h"

#include <cstdint>

namespace kestrova::server::slides {

// A deterministic synthetic slide of any size that looks like H&E-stained tissue: pink stroma
// with fibres, purple nuclei, white background around the tissue and in holes through it. Every
// pixel is a function of (seed, position), so tiles are made independently and meet seamlessly.
class ProceduralSource final : public SlideSource {
 public:
  ProceduralSource(uint64_t seed, int64_t width, int64_t height);

  int64_t width() const override { return m_width; }
  int64_t height() const override { return m_height; }
  RgbImage render(double factor, int64_t x0, int64_t y0, int width, int height) const override;

 private:
  uint32_t m_seed;
  int64_t m_width;
  int64_t m_height;
  double m_tissuePeriod;  // size of the tissue pieces, relative to the slide
};

}  // namespace kestrova::server::slides
