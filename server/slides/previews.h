#pragma once

// Preview pictures of images and datasets, for the information services. The slides part
// publishes one `Previews` in the service registry; later parts look it up with
// `registry.find<slides::Previews>()`. Header-only, so users need not link the slides library.
// Safe from any thread.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::server::slides {

struct ImageName {
  std::int64_t id = 0;
  std::string name;
};

class Previews {
 public:
  virtual ~Previews() = default;

  // JPEG whose longest side is that of the PreviewSize value (0 XS 64, 1 S 128, 2 M 256, 3 L 1024,
  // 4 XL 2048; never larger than the image itself), cached. Empty for an unknown image, a slide
  // that cannot be read or a size outside the enumeration.
  virtual std::string imagePreview(std::int64_t imageId, int previewSize) = 0;

  // A dataset's preview is its first image's, by name (ties: the lower id); empty without images.
  std::string datasetPreview(const std::vector<ImageName>& images, int previewSize) {
    auto first = std::min_element(images.begin(), images.end(), [](const auto& a, const auto& b) {
      return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    return first == images.end() ? std::string() : imagePreview(first->id, previewSize);
  }
};

}  // namespace kestrova::server::slides
