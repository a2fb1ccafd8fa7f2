#pragma once

// The JPEG tiles a pyramidal TIFF (or SVS) already holds, served as they are where a stored level
// is one of the client's pyramid levels cut on the same 512-pixel grid. Decoding and encoding
// again would cost a hundred times more and lose quality.
// Safe from any thread: the directory is read once, tiles are read with pread().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::server::slides {

class StoredTiles {
 public:
  // Null when the file is not a TIFF or none of its levels can be served as stored: levels must
  // be 512 × 512 JPEG tiles with their tables, at a size of the pyramid of a `width` × `height`
  // image (within one pixel of full size / z).
  static std::shared_ptr<StoredTiles> open(const std::string& path, int64_t width, int64_t height);
  ~StoredTiles();

  StoredTiles(const StoredTiles&) = delete;
  StoredTiles& operator=(const StoredTiles&) = delete;

  // The stored tile (z, row, col) as one whole JPEG (the level's tables merged in), when the
  // tile is a full 512 × 512 tile of both pyramids, stored at JPEG quality `quality` or better,
  // and a plain decoder reads its colours as the file means them. Nullopt otherwise, and for a
  // tile whose bytes look damaged: the caller makes it as usual.
  std::optional<std::string> tile(int64_t z, int64_t row, int64_t col, int quality) const;

  // The levels (z) served as stored, finest first.
  std::vector<int64_t> levels() const;

  // The IJG quality a JPEG's luminance quantisation table corresponds to (about 1 to 100);
  // nullopt when `jpeg` holds no 8-bit luminance table.
  static std::optional<double> estimateQuality(const std::string& jpeg);

 private:
  struct Level {
    int64_t z = 0;
    int64_t width = 0;  // the stored level's size
    int64_t height = 0;
    int64_t across = 0;  // tiles per row of the stored level
    int64_t down = 0;
    std::string tables;  // the table segments, without SOI and EOI
    double quality = 0;
    bool rgb = false;  // stored without colour transform
    std::vector<uint64_t> offsets;
    std::vector<uint64_t> byteCounts;
  };

  StoredTiles() = default;
  const Level* level(int64_t z) const;

  int m_fd = -1;
  int64_t m_width = 0;
  int64_t m_height = 0;
  std::vector<Level> m_levels;
};

}  // namespace kestrova::server::slides
