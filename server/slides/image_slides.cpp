/*
 * Reads one image row and turns its source kind into a slide locator, filling only the field that
 * kind uses: the path or the seed. The numbers passed to the row follow the SELECT's column order,
 * so both change together.
 */
#include "server/slides/image_slides.h"

#include "server/core/database.h"

namespace kestrova::server::slides {

std::optional<ImageSlide> findImageSlide(Database& db, int64_t imageId) {
  auto row = db.queryOne(
      "SELECT dataset_id, source_kind, path, seed, width, height FROM images WHERE id = ?",
      imageId);
  if (!row) return std::nullopt;
  ImageSlide image;
  image.datasetId = row->integer(0);
  const std::string kind = row->text(1);
  if (kind == "openslide") {
    image.slide.kind = SlideLocator::Kind::OpenSlide;
    image.slide.path = row->text(2);
  } else if (kind == "procedural") {
    image.slide.kind = SlideLocator::Kind::Procedural;
    // A negative stored seed wraps modulo 2^64, so -1 becomes the largest uint64_t.
    image.slide.seed = static_cast<uint64_t>(row->integer(3));
  } else {
    return std::nullopt;
  }
  image.slide.width = row->integer(4);
  image.slide.height = row->integer(5);
  return image;
}

}  // namespace kestrova::server::slides
