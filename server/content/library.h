#pragma once

// Putting datasets and images into the database from the command line (add-dataset,
// sample-library). Slides are never copied: an image row keeps the file's path.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::server {
class Connection;
}

namespace kestrova::server::content {

struct SlideFile {
  std::filesystem::path path;  // absolute
  std::string name;            // the file name without its last extension
  std::int64_t width = 0;
  std::int64_t height = 0;
  double magnification = 0;
};

struct CollectedSlides {
  std::vector<SlideFile> slides;              // in name order per folder, then argument order
  std::vector<std::string> skippedInFolders;  // folder entries that are not slides
};

// Reads size and objective power of each named slide file and of every slide directly inside
// each named folder. A named file that is not a readable slide throws std::runtime_error; folder
// entries that are not slides are skipped and listed.
CollectedSlides collectSlides(const std::vector<std::filesystem::path>& paths,
                              double defaultMagnification);

std::int64_t insertDataset(Connection& c, const std::string& name,
                           const std::string& descriptionShort, const std::string& description);
std::int64_t insertSlideImage(Connection& c, std::int64_t datasetId, const SlideFile& slide);
std::int64_t insertProceduralImage(Connection& c, std::int64_t datasetId, const std::string& name,
                                   std::uint64_t seed, std::int64_t width, std::int64_t height,
                                   double magnification);

}  // namespace kestrova::server::content
