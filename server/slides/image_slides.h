#pragma once

// Which slide an image row of the database shows. Runs on gRPC worker threads.

#include "server/slides/slide_library.h"

#include <cstdint>
#include <optional>

namespace kestrova::server {
class Database;
}

namespace kestrova::server::slides {

struct ImageSlide {
  int64_t datasetId = 0;
  SlideLocator slide;
};

// None for an unknown image or a row whose source kind this server does not know.
// Throws DatabaseError when the database fails.
std::optional<ImageSlide> findImageSlide(Database& db, int64_t imageId);

}  // namespace kestrova::server::slides
