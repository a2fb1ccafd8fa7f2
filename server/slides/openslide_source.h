#pragma once

#include "server/slides/slide_source.h"

#include <memory>
#include <string>

typedef struct _openslide openslide_t;

namespace kestrova::server::slides {

// Any file OpenSlide opens. Reads from the level whose downsample is the largest not above the
// wanted factor and resamples by area.
class OpenSlideSource final : public SlideSource {
 public:
  // Throws SlideError when the file is missing or not a slide OpenSlide reads.
  static std::shared_ptr<OpenSlideSource> open(const std::string& path);
  ~OpenSlideSource() override;

  OpenSlideSource(const OpenSlideSource&) = delete;
  OpenSlideSource& operator=(const OpenSlideSource&) = delete;

  int64_t width() const override { return m_width; }
  int64_t height() const override { return m_height; }
  std::optional<double> objectivePower() const override { return m_objectivePower; }
  // The format OpenSlide took the file for ("aperio", "generic-tiff", …).
  const std::string& vendor() const { return m_vendor; }
  RgbImage render(double factor, int64_t x0, int64_t y0, int width, int height) const override;

 private:
  explicit OpenSlideSource(openslide_t* handle);

  openslide_t* m_handle;
  int64_t m_width = 0;
  int64_t m_height = 0;
  std::optional<double> m_objectivePower;
  std::string m_vendor;
};

}  // namespace kestrova::server::slides
