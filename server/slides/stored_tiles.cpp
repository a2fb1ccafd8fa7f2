#include "server/slides/stored_tiles.h"

#include "server/slides/pyramid.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace kestrova::server::slides {

namespace {

// A directory chain longer than this is not a slide pyramid.
constexpr int kMaxDirectories = 64;
// No 512 × 512 JPEG tile is anywhere near this; a larger count is a damaged file.
constexpr uint64_t kMaxTileBytes = 8u << 20;

// The IJG base luminance table; its scaled copies are what encoders write at a given quality.
constexpr std::array<int, 64> kBaseLuminance{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

int quietHandler(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // a file we cannot use is simply made the usual way; nothing for the log
}

uint16_t be16(const std::string& b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) |
                               static_cast<uint8_t>(b[at + 1]));
}

bool looksLikeTiff(int fd) {
  std::array<unsigned char, 4> magic{};
  if (::pread(fd, magic.data(), magic.size(), 0) != static_cast<ssize_t>(magic.size()))
    return false;
  const bool little =
      magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0 && (magic[2] == 42 || magic[2] == 43);
  const bool big =
      magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43);
  return little || big;
}

// Calls `segment(marker, start, length)` for each marker segment after SOI up to and including
// SOS (start is the first byte after the length field). False when the stream breaks off or is
// not laid out as marker segments.
template <typename F>
bool walkSegments(const std::string& b, F&& segment) {
  if (b.size() < 4 || static_cast<uint8_t>(b[0]) != 0xff || static_cast<uint8_t>(b[1]) != 0xd8)
    return false;
  size_t pos = 2;
  while (pos + 1 < b.size()) {
    if (static_cast<uint8_t>(b[pos]) != 0xff) return false;
    while (pos < b.size() && static_cast<uint8_t>(b[pos]) == 0xff) ++pos;  // fill bytes
    if (pos >= b.size()) return false;
    const uint8_t marker = static_cast<uint8_t>(b[pos++]);
    if (marker == 0xd9) return segment(marker, pos, size_t{0});  // EOI: the end of a table stream
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
    if (marker == 0xd8 || pos + 2 > b.size()) return false;
    const size_t length = be16(b, pos);
    if (length < 2 || pos + length > b.size()) return false;
    if (!segment(marker, pos + 2, length - 2)) return false;
    if (marker == 0xda) return true;
    pos += length;
  }
  return false;
}

// True when `jpeg` is one whole baseline (or extended / progressive Huffman) 8-bit JPEG of
// width × height with three components, its tables before the scan, ending with EOI, that a
// plain decoder reads as RGB (`rgb`) or as YCbCr, by libjpeg's rule: a JFIF marker means YCbCr,
// else an Adobe marker's transform 0 means RGB, else component ids 'R', 'G', 'B' mean RGB.
bool wholeJpeg(const std::string& jpeg, int64_t width, int64_t height, bool rgb) {
  if (jpeg.size() < 4 || static_cast<uint8_t>(jpeg[jpeg.size() - 2]) != 0xff ||
      static_cast<uint8_t>(jpeg[jpeg.size() - 1]) != 0xd9)
    return false;
  bool quantisation = false, huffman = false, frame = false, scan = false;
  bool jfif = false, rgbIds = false;
  int adobeTransform = -1;
  const bool laidOut = walkSegments(jpeg, [&](uint8_t marker, size_t at, size_t length) {
    switch (marker) {
      case 0xdb:
        quantisation = true;
        return true;
      case 0xc4:
        huffman = true;
        return true;
      case 0xe0:
        if (length >= 5 && jpeg.compare(at, 5, std::string("JFIF\0", 5)) == 0) jfif = true;
        return true;
      case 0xee:
        if (length >= 12 && jpeg.compare(at, 5, "Adobe") == 0)
          adobeTransform = static_cast<uint8_t>(jpeg[at + 11]);
        return true;
      case 0xc0:
      case 0xc1:
      case 0xc2:
        if (length < 15 || static_cast<uint8_t>(jpeg[at]) != 8) return false;
        frame = be16(jpeg, at + 1) == height && be16(jpeg, at + 3) == width &&
                static_cast<uint8_t>(jpeg[at + 5]) == 3;
        rgbIds = jpeg[at + 6] == 'R' && jpeg[at + 9] == 'G' && jpeg[at + 12] == 'B';
        return frame;
      case 0xc3:
      case 0xc5:
      case 0xc6:
      case 0xc7:
      case 0xc9:
      case 0xca:
      case 0xcb:
      case 0xcd:
      case 0xce:
      case 0xcf:
        return false;  // lossless or arithmetic coding
      case 0xda:
        scan = true;
        return true;
      case 0xd9:
        return false;  // the image ends before its scan
      default:
        return true;
    }
  });
  const bool readAsRgb = !jfif && (adobeTransform == 0 || (adobeTransform < 0 && rgbIds));
  return laidOut && scan && quantisation && huffman && frame && readAsRgb == rgb;
}

}  // namespace

std::optional<double> StoredTiles::estimateQuality(const std::string& jpeg) {
  std::optional<double> quality;
  walkSegments(jpeg, [&](uint8_t marker, size_t at, size_t length) {
    if (marker != 0xdb) return marker != 0xda;
    size_t pos = at;
    const size_t end = at + length;
    while (pos < end) {
      const uint8_t pq = static_cast<uint8_t>(jpeg[pos]) >> 4;
      const uint8_t tq = static_cast<uint8_t>(jpeg[pos]) & 0x0f;
      const size_t size = pq == 0 ? 64 : 128;
      if (pos + 1 + size > end) return false;
      if (pq == 0 && tq == 0) {
        // Order does not matter for the sums, so the zig-zag order of the file is fine.
        double sum = 0, base = 0;
        for (size_t i = 0; i < 64; ++i) {
          sum += static_cast<uint8_t>(jpeg[pos + 1 + i]);
          base += kBaseLuminance[i];
        }
        const double scale = sum * 100.0 / base;  // percent of the base table
        quality = scale <= 100 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
      }
      pos += 1 + size;
    }
    return true;
  });
  return quality;
}

std::shared_ptr<StoredTiles> StoredTiles::open(const std::string& path, int64_t width,
                                               int64_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto stored = std::shared_ptr<StoredTiles>(new StoredTiles());
  stored->m_fd = fd;  // closed by the destructor from here on
  stored->m_width = width;
  stored->m_height = height;
  if (!looksLikeTiff(fd)) return nullptr;

  // libtiff reads its own duplicate of the same open file, so the offsets below are of the very
  // file the tiles are read from later, even if the path is replaced meanwhile.
  const int tiffFd = ::dup(fd);
  if (tiffFd < 0) return nullptr;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
  TIFF* tiff = TIFFFdOpenExt(tiffFd, path.c_str(), "rm", options);
  TIFFOpenOptionsFree(options);
  if (!tiff) {
    ::close(tiffFd);
    return nullptr;
  }

  const Pyramid pyramid(height, width);
  int directories = 0;
  do {
    if (++directories > kMaxDirectories) break;
    uint32_t subfile = 0, dirWidth = 0, dirHeight = 0, tileWidth = 0, tileHeight = 0;
    uint16_t compression = 0, photometric = 0, samples = 0, bits = 0, planar = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &subfile);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFIsTiled(tiff) || (subfile & FILETYPE_MASK) || compression != COMPRESSION_JPEG ||
        samples != 3 || bits != 8 || planar != PLANARCONFIG_CONTIG ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
        (photometric != PHOTOMETRIC_YCBCR && photometric != PHOTOMETRIC_RGB) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &dirWidth) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &dirHeight) ||
        !TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) ||
        !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth != kTileSize ||
        tileHeight != kTileSize) {
      continue;
    }
    // Which of our levels this is: within a pixel of full size / z on both axes, since writers
    // round the halved sizes either way.
    const PyramidLevel* match = nullptr;
    for (const auto& l : pyramid.levels()) {
      const double z = static_cast<double>(l.z);
      if (std::abs(dirWidth - width / z) < 1.0 && std::abs(dirHeight - height / z) < 1.0) {
        match = &l;
        break;
      }
    }
    if (!match || stored->level(match->z)) continue;

    // The tables must be a stream of their own (SOI … EOI).
    uint32_t tableBytes = 0;
    void* tableData = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &tableBytes, &tableData) || !tableData ||
        tableBytes < 4) {
      continue;
    }
    const std::string tables(static_cast<const char*>(tableData), tableBytes);
    if (static_cast<uint8_t>(tables[0]) != 0xff || static_cast<uint8_t>(tables[1]) != 0xd8 ||
        static_cast<uint8_t>(tables[tableBytes - 2]) != 0xff ||
        static_cast<uint8_t>(tables[tableBytes - 1]) != 0xd9) {
      continue;
    }
    const auto quality = estimateQuality(tables);
    if (!quality) continue;

    Level level;
    level.z = match->z;
    level.width = dirWidth;
    level.height = dirHeight;
    level.across = (dirWidth + kTileSize - 1) / kTileSize;
    level.down = (dirHeight + kTileSize - 1) / kTileSize;
    level.tables = tables.substr(2, tables.size() - 4);
    level.quality = *quality;
    level.rgb = photometric == PHOTOMETRIC_RGB;
    const auto count = static_cast<size_t>(TIFFNumberOfTiles(tiff));
    uint64_t* offsets = nullptr;
    uint64_t* byteCounts = nullptr;
    if (count != static_cast<size_t>(level.across * level.down) ||
        !TIFFGetField(tiff, TIFFTAG_TILEOFFSETS, &offsets) ||
        !TIFFGetField(tiff, TIFFTAG_TILEBYTECOUNTS, &byteCounts) || !offsets || !byteCounts) {
      continue;
    }
    level.offsets.assign(offsets, offsets + count);
    level.byteCounts.assign(byteCounts, byteCounts + count);
    stored->m_levels.push_back(std::move(level));
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);

  if (stored->m_levels.empty()) return nullptr;
  return stored;
}

StoredTiles::~StoredTiles() {
  if (m_fd >= 0) ::close(m_fd);
}

const StoredTiles::Level* StoredTiles::level(int64_t z) const {
  for (const auto& l : m_levels) {
    if (l.z == z) return &l;
  }
  return nullptr;
}

std::vector<int64_t> StoredTiles::levels() const {
  std::vector<int64_t> out;
  for (const auto& l : m_levels) out.push_back(l.z);
  return out;
}

std::optional<std::string> StoredTiles::tile(int64_t z, int64_t row, int64_t col,
                                             int quality) const {
  const Level* l = level(z);
  // Half a quality step of slack: the estimate comes from rounded table entries.
  if (!l || row < 0 || col < 0 || l->quality + 0.5 < quality) return std::nullopt;
  // A full tile of the client's pyramid (edge tiles have their own sizes) lying wholly inside
  // the stored level (its edge tiles are padded).
  const int64_t span = kTileSize * z;
  if ((col + 1) * span > m_width || (row + 1) * span > m_height ||
      (col + 1) * kTileSize > l->width || (row + 1) * kTileSize > l->height) {
    return std::nullopt;
  }
  const auto index = static_cast<size_t>(row * l->across + col);
  const uint64_t offset = l->offsets[index];
  const uint64_t count = l->byteCounts[index];
  if (count < 4 || count > kMaxTileBytes) return std::nullopt;

  // One buffer, read into at the tables' length, so that the tile's own SOI lands just before
  // its body and SOI + tables are written over it: no second copy of the tile.
  const size_t tablesAt = l->tables.size();
  std::string jpeg(tablesAt + count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(m_fd, jpeg.data() + tablesAt + done, count - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // a truncated file
    done += static_cast<size_t>(n);
  }
  if (static_cast<uint8_t>(jpeg[tablesAt]) != 0xff ||
      static_cast<uint8_t>(jpeg[tablesAt + 1]) != 0xd8)
    return std::nullopt;
  jpeg.replace(2, tablesAt, l->tables);
  jpeg[0] = static_cast<char>(0xff);
  jpeg[1] = static_cast<char>(0xd8);
  // RGB-coded tiles without a sign of it (as some scanners write them) would be shown in false
  // colours by the client's decoder, which takes them for YCbCr.
  if (!wholeJpeg(jpeg, kTileSize, kTileSize, l->rgb)) return std::nullopt;
  return jpeg;
}

}  // namespace kestrova::server::slides
