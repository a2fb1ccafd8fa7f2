// Slide pixels without a server: the client's pyramid, slide sources, resampling, JPEG, the
// encoded-picture cache and the slide library.

#include "server/slides/encoded_cache.h"
#include "server/slides/jpeg.h"
#include "server/slides/openslide_source.h"
#include "server/slides/previews.h"
#include "server/slides/procedural_source.h"
#include "server/slides/pyramid.h"
#include "server/slides/resample.h"
#include "server/slides/slide_library.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace kestrova::server::slides;

namespace {

// When the variable is unset the path becomes "/" plus the name, so the cases that use it stop at
// REQUIRE_FILE with that path in the message.
std::string dataFile(const char* name) {
  return qEnvironmentVariable("KESTROVA_SLIDE_DATA").toStdString() + "/" + name;
}

// A case that reads a sample slide fails on its own, with the path, when the file is not there
// (opening it would throw out of the test function and stop the whole program).
#define REQUIRE_FILE(path)                         \
  QVERIFY2(std::filesystem::is_regular_file(path), \
           qPrintable(QStringLiteral("no sample slide at %1").arg(QString::fromStdString(path))))

// The size comes from the caller and is not read from the file here, so it has to match the real
// slide wherever tile sizes are checked. realSlideFacts ties the sample's constants to the file.
SlideLocator fileSlide(const std::string& path, int64_t width, int64_t height) {
  SlideLocator slide;
  slide.kind = SlideLocator::Kind::OpenSlide;
  slide.path = path;
  slide.width = width;
  slide.height = height;
  return slide;
}

// The seed stands in for a file: the same seed and size must give the same pixels, and another
// seed a different picture.
SlideLocator proceduralSlide(uint64_t seed, int64_t width, int64_t height) {
  SlideLocator slide;
  slide.kind = SlideLocator::Kind::Procedural;
  slide.seed = seed;
  slide.width = width;
  slide.height = height;
  return slide;
}

// The CMU sample: 2220 wide, 2967 high.
constexpr qint64 kSampleWidth = 2220;
// With 512-pixel tiles, 2967 = 5 × 512 + 407 and 2220 = 4 × 512 + 172, so full resolution has 6
// rows and 5 columns. The expected corner sizes and the first invalid row and column below follow
// from these numbers.
constexpr qint64 kSampleHeight = 2967;

struct Stats {
  double mean = 0;
  double deviation = 0;
};

// Pools the red, green and blue bytes into one mean and one standard deviation, using the mean of
// the squares minus the square of the mean. The picture must have pixels, since the sums are
// divided by their count.
Stats stats(const RgbImage& image) {
  double sum = 0, squares = 0;
  for (uint8_t v : image.pixels) {
    sum += v;
    squares += double(v) * v;
  }
  const double n = static_cast<double>(image.pixels.size());
  const double mean = sum / n;
  // For a nearly flat picture, rounding can push the difference slightly below zero. The clamp
  // keeps the square root from returning NaN.
  return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

// Walks both pictures by the length of the first, so the second must be at least as large; compare
// sizes before calling. The result is in byte steps, from 0 for equal pictures to 255.
double meanAbsDifference(const RgbImage& a, const RgbImage& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

// An empty picture (with a warning) when the tile fails.
RgbImage decodedTile(SlideLibrary& library, const SlideLocator& slide, int64_t z, int64_t row,
                     int64_t col, int quality = 4) {
  const auto answer = library.tile(slide, z, row, col, quality);
  if (!answer.ok()) {
    qWarning("tile failed: %s", answer.error.c_str());
    // The caller's size comparison then fails as an ordinary test failure, and the warning above
    // gives the reason.
    return {};
  }
  auto image = decodeJpeg(*answer.jpeg);
  if (!image) qWarning("not a JPEG");
  return image ? *image : RgbImage();
}

// Builds a shared, immutable string of exactly n bytes, so the cache tests can choose entry sizes
// that fill a budget to a known point.
EncodedCache::Bytes bytes(size_t n, char fill = 'x') {
  return std::make_shared<const std::string>(n, fill);
}

}  // namespace

using LevelList = QList<QList<qint64>>;  // each: z, height, width, rows, cols

// Qt Test runs each private slot as a case. A slot ending in _data fills the table for the slot of
// the same name, which runs once per row and reads its columns with QFETCH. A failed QVERIFY or
// QCOMPARE returns from the slot at once, so checks placed before a dereference or a pixel
// comparison guard it.
class TstServerSlides : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each level doubles z, and the list ends with the first level that fits in one tile. Fractions
  // go up: 777 / 2 = 388.5 becomes 389, and 2967 / 8 = 370.875 becomes 371.
  void pyramidLevels_data() {
    QTest::addColumn<qint64>("height");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<LevelList>("levels");
    QTest::newRow("1000x777") << 1000LL << 777LL
                              << LevelList{{1, 1000, 777, 2, 2}, {2, 500, 389, 1, 1}};
    QTest::newRow("513x513") << 513LL << 513LL
                             << LevelList{{1, 513, 513, 2, 2}, {2, 257, 257, 1, 1}};
    // A side of exactly 512 still needs a single tile; the 513 row above shows one more pixel
    // adding a second row and column.
    QTest::newRow("512x512 is one level") << 512LL << 512LL << LevelList{{1, 512, 512, 1, 1}};
    // Both directions must come down to one tile. The height fits from the start, but the width
    // needs 6, 3, 2 and then 1 columns, so the levels go on to z 8.
    QTest::newRow("100x3000") << 100LL << 3000LL
                              << LevelList{{1, 100, 3000, 1, 6},
                                           {2, 50, 1500, 1, 3},
                                           {4, 25, 750, 1, 2},
                                           {8, 13, 375, 1, 1}};
    QTest::newRow("2967x2220") << 2967LL << 2220LL
                               << LevelList{{1, 2967, 2220, 6, 5},
                                            {2, 1484, 1110, 3, 3},
                                            {4, 742, 555, 2, 2},
                                            {8, 371, 278, 1, 1}};
    // A zero side gives no levels at all, rather than one level without tiles.
    QTest::newRow("empty") << 0LL << 100LL << LevelList{};
  }
  void pyramidLevels() {
    QFETCH(qint64, height);
    QFETCH(qint64, width);
    QFETCH(LevelList, levels);
    LevelList got;
    const Pyramid pyramid(height, width);
    // Flattened into plain lists so that one comparison covers the number of levels, their order
    // and every field.
    for (const auto& l : pyramid.levels()) {
      got.append(QList<qint64>{l.z, l.height, l.width, l.rows, l.cols});
    }
    QCOMPARE(got, levels);
  }

  // Edge tiles follow the client's integer division, also where the rounded level is a pixel
  // larger; the picture served has exactly that size (a zero-pixel sliver gets one pixel).
  void tileSizes_data() {
    QTest::addColumn<qint64>("height");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("z");
    QTest::addColumn<qint64>("row");
    QTest::addColumn<qint64>("col");
    QTest::addColumn<qint64>("tileHeight");
    QTest::addColumn<qint64>("tileWidth");
    QTest::newRow("inner") << 1000LL << 777LL << 1LL << 0LL << 0LL << 512LL << 512LL;
    // What is left after one full tile each way: 1000 - 512 = 488 high and 777 - 512 = 265 wide.
    QTest::newRow("corner at full size") << 1000LL << 777LL << 1LL << 1LL << 1LL << 488LL << 265LL;
    // 777 / 2 is 388 in integer division, while the level list in pyramidLevels says 389 for the
    // same level.
    QTest::newRow("rounded level is wider")
        << 1000LL << 777LL << 2LL << 0LL << 0LL << 500LL << 388LL;
    QTest::newRow("513 corner sliver") << 513LL << 513LL << 1LL << 1LL << 1LL << 1LL << 1LL;
    QTest::newRow("513 at z 2") << 513LL << 513LL << 2LL << 0LL << 0LL << 256LL << 256LL;
    // 3000 / 4 = 750, and the second column keeps 750 - 512 = 238.
    QTest::newRow("wide, z 4 edge") << 100LL << 3000LL << 4LL << 0LL << 1LL << 25LL << 238LL;
    QTest::newRow("wide, coarsest") << 100LL << 3000LL << 8LL << 0LL << 0LL << 12LL << 375LL;
    // The third row keeps 2967 / 2 - 1024 = 1483 - 1024 = 459 pixels and the third column 1110 -
    // 1024 = 86.
    QTest::newRow("sample z 2 corner") << 2967LL << 2220LL << 2LL << 2LL << 2LL << 459LL << 86LL;
    QTest::newRow("sample coarsest") << 2967LL << 2220LL << 8LL << 0LL << 0LL << 370LL << 277LL;
    // 1025 / 2 = 512 leaves 512 - 512 = 0 pixels for the second tile, yet the level is rounded up
    // to 513 and so has that tile. A picture cannot be 0 × 0, hence 1 × 1.
    QTest::newRow("zero-pixel sliver") << 1025LL << 1025LL << 2LL << 1LL << 1LL << 1LL << 1LL;
  }
  // Measures the decoded JPEG, so the size checked is the one a client would receive, not one the
  // pyramid merely reports.
  void tileSizes() {
    QFETCH(qint64, height);
    QFETCH(qint64, width);
    QFETCH(qint64, z);
    QFETCH(qint64, row);
    QFETCH(qint64, col);
    QFETCH(qint64, tileHeight);
    QFETCH(qint64, tileWidth);
    SlideLibrary library(16 << 20);
    const RgbImage tile = decodedTile(library, proceduralSlide(7, width, height), z, row, col);
    QCOMPARE(tile.height, tileHeight);
    QCOMPARE(tile.width, tileWidth);
  }

  // The raw rule reports 0 × 0 for the sliver while the tile still counts as part of the pyramid.
  // The one-pixel minimum seen in tileSizes is therefore applied after patchSize, and changing
  // patchSize to return 1 would break this case.
  void patchSizeIsTheClientsRule() {
    const Pyramid pyramid(1025, 1025);
    QCOMPARE(pyramid.patchSize(2, 1, 1), (PatchSize{0, 0}));
    QVERIFY(pyramid.contains(2, 1, 1));
  }

  // Each row breaks one thing only, so the failure reported can have just one cause. Row 6 and
  // column 5 are the first past the sample's 6 × 5 tiles, and z 16 is the first step after the
  // coarsest level, 8. The two quality rows ask for a tile that exists.
  void outsideThePyramid_data() {
    QTest::addColumn<qint64>("z");
    QTest::addColumn<qint64>("row");
    QTest::addColumn<qint64>("col");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("failure");
    const int outside = int(SlideLibrary::Failure::OutsidePyramid);
    QTest::newRow("z not a power of two") << 3LL << 0LL << 0LL << 2 << outside;
    QTest::newRow("z beyond the coarsest") << 16LL << 0LL << 0LL << 2 << outside;
    QTest::newRow("z zero") << 0LL << 0LL << 0LL << 2 << outside;
    QTest::newRow("negative z") << -1LL << 0LL << 0LL << 2 << outside;
    QTest::newRow("negative row") << 1LL << -1LL << 0LL << 2 << outside;
    QTest::newRow("row past the end") << 1LL << 6LL << 0LL << 2 << outside;
    QTest::newRow("column past the end") << 1LL << 0LL << 5LL << 2 << outside;
    QTest::newRow("coarse level has one tile") << 8LL << 0LL << 1LL << 2 << outside;
    QTest::newRow("quality above UHQ")
        << 1LL << 0LL << 0LL << 5 << int(SlideLibrary::Failure::UnknownQuality);
    QTest::newRow("negative quality")
        << 1LL << 0LL << 0LL << -1 << int(SlideLibrary::Failure::UnknownQuality);
  }
  void outsideThePyramid() {
    QFETCH(qint64, z);
    QFETCH(qint64, row);
    QFETCH(qint64, col);
    QFETCH(int, quality);
    QFETCH(int, failure);
    SlideLibrary library(1 << 20);
    const auto answer =
        library.tile(proceduralSlide(1, kSampleWidth, kSampleHeight), z, row, col, quality);
    QVERIFY(!answer.ok());
    QCOMPARE(int(answer.failure), failure);
  }

  // The single-level SVS is resampled from full resolution; the pyramidal TIFF of the same slide
  // is read from its own reduced levels. Both must give the same picture at the same tile.
  void realSlideAtTwoLevels_data() {
    QTest::addColumn<qint64>("z");
    QTest::addColumn<qint64>("row");
    QTest::addColumn<qint64>("col");
    QTest::addColumn<qint64>("tileHeight");
    QTest::addColumn<qint64>("tileWidth");
    QTest::addColumn<bool>("tissue");  // the corners show the glass around the tissue
    QTest::newRow("full resolution") << 1LL << 2LL << 1LL << 512LL << 512LL << true;
    QTest::newRow("full resolution corner") << 1LL << 5LL << 4LL << 407LL << 172LL << false;
    QTest::newRow("z 4") << 4LL << 0LL << 0LL << 512LL << 512LL << true;
    QTest::newRow("z 4 corner") << 4LL << 1LL << 1LL << 229LL << 43LL << false;
  }
  // Sizes are compared before pixels because meanAbsDifference relies on equal lengths.
  void realSlideAtTwoLevels() {
    QFETCH(qint64, z);
    QFETCH(qint64, row);
    QFETCH(qint64, col);
    QFETCH(qint64, tileHeight);
    QFETCH(qint64, tileWidth);
    QFETCH(bool, tissue);
    const std::string svsPath = dataFile("CMU-1-Small-Region.svs");
    const std::string tifPath = dataFile("CMU-1-Small-Region.generic-512.tif");
    REQUIRE_FILE(svsPath);
    REQUIRE_FILE(tifPath);
    SlideLibrary library(64 << 20);
    const auto svs = fileSlide(svsPath, kSampleWidth, kSampleHeight);
    const auto tif = fileSlide(tifPath, kSampleWidth, kSampleHeight);
    const RgbImage a = decodedTile(library, svs, z, row, col);
    const RgbImage b = decodedTile(library, tif, z, row, col);
    QCOMPARE(a.height, tileHeight);
    QCOMPARE(a.width, tileWidth);
    QCOMPARE(b.height, tileHeight);
    QCOMPARE(b.width, tileWidth);
    const Stats s = stats(a);
    // Two blank pictures would agree with each other, so tiles with tissue must also be dark and
    // varied enough to hold an image. Corner tiles are exempt, as plain glass is bright and even.
    QVERIFY2(!tissue || (s.mean < 235 && s.deviation > 10),
             qPrintable(QString("mean %1, deviation %2").arg(s.mean).arg(s.deviation)));
    // The two files reach this tile by different routes and both results pass through JPEG, so
    // equal bytes are not expected. An average under 8 steps of 255 is accepted.
    const double difference = meanAbsDifference(a, b);
    QVERIFY2(difference < 8, qPrintable(QString::number(difference)));
  }

  void realSlideFacts() {
    const std::string path = dataFile("CMU-1-Small-Region.svs");
    REQUIRE_FILE(path);
    const auto source = OpenSlideSource::open(path);
    // The cast gives both sides the same type, which QCOMPARE requires; int64_t and qint64 are
    // different types on some platforms.
    QCOMPARE(qint64(source->width()), kSampleWidth);
    QCOMPARE(qint64(source->height()), kSampleHeight);
    QCOMPARE(source->objectivePower(), std::optional<double>(20.0));
  }

  void unreadableSlides_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("garbage") << QByteArray(5000, 'g');
    // The explicit length 8 is needed because the literal contains zero bytes; without it
    // QByteArray would stop at the first one.
    QTest::newRow("TIFF header, garbage body")
        << QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(4000, '\x7f');
  }
  // The library must turn an unreadable file into a failed answer for tiles and previews alike,
  // while OpenSlideSource::open reports the same file by throwing SlideError.
  void unreadableSlides() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const std::string path = dir.filePath("slide.svs").toStdString();
    if (!content.isEmpty()) {
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before the library opens the path.
      std::ofstream(path, std::ios::binary).write(content.constData(), content.size());
    }
    SlideLibrary library(1 << 20);
    const auto slide = fileSlide(path, 1000, 1000);
    const auto tile = library.tile(slide, 1, 0, 0, 2);
    QVERIFY(!tile.ok());
    QCOMPARE(tile.failure, SlideLibrary::Failure::Unreadable);
    QVERIFY(!library.preview(slide, 0).ok());
    QVERIFY_THROWS_EXCEPTION(SlideError, OpenSlideSource::open(path));
  }

  void proceduralIsDeterministicAndSeamless() {
    const ProceduralSource a(42, 20000, 15000), b(42, 20000, 15000), other(43, 20000, 15000);
    for (double factor : {1.0, 4.0, 32.0}) {
      // Rounds down to a tile corner in the scaled image: at factor 4, 9000 / 4 / 512 is 4.39, so
      // x0 = 4 × 512 = 2048. At factor 32 both origins are 0 and the scaled image is only about
      // 625 × 469, so the comparison there also covers pixels beyond its edge.
      const int64_t x0 = static_cast<int64_t>(9000 / factor / 512) * 512;
      const int64_t y0 = static_cast<int64_t>(7000 / factor / 512) * 512;
      const RgbImage whole = a.render(factor, x0, y0, 1024, 512);
      // Two separate objects with the same seed must agree byte for byte, so nothing may depend on
      // object state or on earlier calls.
      QVERIFY(whole.pixels == b.render(factor, x0, y0, 1024, 512).pixels);
      QVERIFY(meanAbsDifference(whole, other.render(factor, x0, y0, 1024, 512)) > 5);
      // Cut into two tiles, the same pixels.
      const RgbImage left = a.render(factor, x0, y0, 512, 512);
      const RgbImage right = a.render(factor, x0 + 512, y0, 512, 512);
      for (int y = 0; y < 512; ++y) {
        // Rows are compared as 512 × 3 bytes. The right tile starts that many bytes into the wide
        // row, so any seam shows up as a mismatch.
        QVERIFY(std::equal(left.row(y), left.row(y) + 512 * 3, whole.row(y)));
        QVERIFY(std::equal(right.row(y), right.row(y) + 512 * 3, whole.row(y) + 512 * 3));
      }
    }
  }

  // Pink stroma and purple nuclei in the middle, white background at the corners.
  void proceduralLooksLikeTissue() {
    const ProceduralSource slide(5, 40000, 30000);
    // The factor is 40000 / 256 = 156.25, which makes 30000 / 156.25 = 192 rows: the whole slide
    // in one small picture.
    const RgbImage overview = slide.render(40000.0 / 256, 0, 0, 256, 192);
    const uint8_t* corner = overview.row(2) + 2 * 3;
    QVERIFY(corner[0] > 230 && corner[1] > 230 && corner[2] > 230);

    int pink = 0, purple = 0;
    // Six tiles side by side cover x from 18000 to 21072, close to the centre at 20000. Counting
    // over several tiles keeps one sparse spot from deciding the result.
    for (int64_t i = 0; i < 6; ++i) {
      const RgbImage tile = slide.render(1, 18000 + i * 512, 14000, 512, 512);
      for (size_t p = 0; p < tile.pixels.size(); p += 3) {
        const int r = tile.pixels[p], g = tile.pixels[p + 1], b = tile.pixels[p + 2];
        // Pink needs red above 200 and purple needs red below 150, so no pixel is counted twice.
        if (r > 200 && g < 200 && b > g && r > b) ++pink;
        if (r < 150 && b > r && b > g + 20) ++purple;
      }
    }
    const int total = 6 * 512 * 512;
    QVERIFY2(pink > total / 10, qPrintable(QString::number(pink)));
    QVERIFY2(purple > total / 50, qPrintable(QString::number(purple)));
  }

  void areaResampling() {
    // 4 × 2 source: a white/black checkerboard left half, red right half.
    const uint8_t src[2][4][3] = {{{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {255, 0, 0}},
                                  {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {255, 0, 0}}};
    // The resampler asks for source rows by index and gets a pointer to the first byte of that
    // row. The array is contiguous, so the four RGB pixels follow directly.
    SourceRows rows = [&](int64_t i) { return &src[i][0][0]; };
    RgbImage half(2, 1);
    // The braces give source width and height, x and y offset, and the factor. Each output pixel
    // averages a 2 × 2 block: the checkerboard gives (255 + 255 + 0 + 0) / 4 = 127.5, rounded to
    // 128, and the red block stays pure.
    resampleArea(rows, {4, 2, 0, 0, 2}, half);
    QCOMPARE(std::vector<uint8_t>(half.pixels), (std::vector<uint8_t>{128, 128, 128, 255, 0, 0}));

    // A uniform source stays uniform at a fractional factor and offset, past its edge too.
    std::vector<uint8_t> flat(50 * 3);
    for (size_t i = 0; i < flat.size(); i += 3) flat[i] = 10, flat[i + 1] = 200, flat[i + 2] = 90;
    SourceRows flatRows = [&](int64_t) { return flat.data(); };
    RgbImage out(20, 20, 7);
    // The output reaches 0.3 + 20 × 2.37 = 47.7 across and 1.7 + 47.4 = 49.1 down, inside the 50 ×
    // 50 source. Weights that did not add up to one would shift the colour, and the fill value 7
    // would reveal a pixel never written.
    resampleArea(flatRows, {50, 50, 0.3, 1.7, 2.37}, out);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const uint8_t* p = out.row(y) + x * 3;
        QCOMPARE((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{10, 200, 90}));
      }
    }
    RgbImage outside(4, 1, 7);
    // Starting at 49.5, the first pixel still overlaps the last source column, but the second
    // covers 50.5 to 51.5. Byte 3 is the red of that second pixel.
    resampleArea(flatRows, {50, 50, 49.5, 0, 1}, outside);
    QCOMPARE(int(outside.pixels[3]), 7);  // covers nothing: left as it was
  }

  void jpegQualities() {
    const ProceduralSource slide(3, 5000, 5000);
    const RgbImage tile = slide.render(1, 2048, 2048, 512, 512);
    size_t previous = 0;
    // Starting from 0 bytes, each step must be strictly larger than the last, which fixes the
    // order of the quality numbers: 0 is the smallest picture and 4 the largest. Each must also
    // stay within 12 steps of the original on average.
    for (int q = 0; q <= 4; ++q) {
      const std::string bytes = encodeJpeg(tile, *jpegQualityFor(q));
      QVERIFY2(bytes.size() > previous, "a better quality makes a larger picture");
      previous = bytes.size();
      const auto decoded = decodeJpeg(bytes);
      QVERIFY(decoded);
      QVERIFY(meanAbsDifference(*decoded, tile) < 12);
    }
    QCOMPARE(jpegQualityFor(5), std::nullopt);
  }

  // Sizes 0 to 4 limit the longer side to 64, 128, 256, 1024 and 2048, and the shorter side
  // follows the proportions: for the sample, 2220 × 256 / 2967 = 191.55, rounded to 192. An image
  // already below the limit keeps its own size.
  void previews_data() {
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("previewWidth");
    QTest::addColumn<int>("previewHeight");
    QTest::newRow("XS landscape") << 40000LL << 30000LL << 0 << 64 << 48;
    QTest::newRow("S portrait") << 3000LL << 12000LL << 1 << 32 << 128;
    QTest::newRow("M sample") << kSampleWidth << kSampleHeight << 2 << 192 << 256;
    QTest::newRow("L") << 20000LL << 20000LL << 3 << 1024 << 1024;
    QTest::newRow("XL") << 100000LL << 50000LL << 4 << 2048 << 1024;
    QTest::newRow("never above the image") << 500LL << 300LL << 4 << 500 << 300;
  }
  void previews() {
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(int, size);
    QFETCH(int, previewWidth);
    QFETCH(int, previewHeight);
    SlideLibrary library(64 << 20);
    const auto answer = library.preview(proceduralSlide(11, width, height), size);
    QVERIFY(answer.ok());
    const auto image = decodeJpeg(*answer.jpeg);
    QVERIFY(image);
    QCOMPARE(image->width, previewWidth);
    QCOMPARE(image->height, previewHeight);
    // 4 is the last size, so 5 must be refused rather than mapped to the nearest one.
    QVERIFY(!library.preview(proceduralSlide(11, width, height), 5).ok());
  }

  void realSlidePreview() {
    const std::string path = dataFile("CMU-1-Small-Region.svs");
    REQUIRE_FILE(path);
    SlideLibrary library(64 << 20);
    const auto answer = library.preview(fileSlide(path, kSampleWidth, kSampleHeight), 2);
    QVERIFY(answer.ok());
    const auto image = decodeJpeg(*answer.jpeg);
    QCOMPARE(image->width, 192);
    QCOMPARE(image->height, 256);
    // The size alone would also pass for a blank picture; the spread shows that slide content was
    // drawn.
    QVERIFY(stats(*image).deviation > 10);
  }

  void datasetPreviewIsTheFirstImageByName() {
    struct ById final : Previews {
      // Returns the id as text, so the result of datasetPreview tells which image it picked.
      std::string imagePreview(std::int64_t imageId, int) override {
        return std::to_string(imageId);
      }
    } previews;
    // Two images are named "a", with ids 9 and 4. The smaller id wins although 9 is listed first,
    // so the choice does not depend on the order of the list.
    QCOMPARE(previews.datasetPreview({{7, "b"}, {3, "c"}, {9, "a"}, {4, "a"}}, 2),
             std::string("4"));
    QCOMPARE(previews.datasetPreview({}, 2), std::string());
  }

  void cacheKeepsItsBudget() {
    EncodedCache cache(1000);
    for (int i = 0; i < 50; ++i) {
      const std::string key = "k" + std::to_string(i);
      // Entries of 90 to 96 bytes mean that only about ten fit in 1000, so most of the 50 inserts
      // must evict. The budget is checked after each insert, not just at the end.
      cache.insert(key, bytes(90 + i % 7));
      QVERIFY(cache.bytes() <= cache.budget());
      if (i == 5) cache.find("k0");  // k0 is used again: the oldest unused goes first
    }
    QVERIFY(cache.count() < 50);
    QVERIFY(cache.find("k49"));
    QVERIFY(!cache.find("k1"));
    cache.insert("huge", bytes(2000));  // larger than the whole budget: not kept, nothing evicted
    QVERIFY(!cache.find("huge"));
    QVERIFY(cache.find("k49"));

    // Three entries of 99 bytes fit in 300 and a fourth does not. Finding "a" counts as a use and
    // leaves "b" as the oldest, so inserting "d" must push out "b".
    EncodedCache lru(300);
    lru.insert("a", bytes(99));
    lru.insert("b", bytes(99));
    lru.insert("c", bytes(99));
    QVERIFY(lru.find("a"));
    lru.insert("d", bytes(99));
    QVERIFY(lru.find("a"));
    QVERIFY(!lru.find("b"));

    // A budget of zero keeps nothing, not even a single byte.
    EncodedCache none(0);
    none.insert("a", bytes(1));
    QCOMPARE(none.count(), size_t(0));
  }

  void cacheMakesOncePerKey() {
    EncodedCache cache(1 << 20);
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread writes its own element
    // without a lock; the results are read only after the joins.
    std::vector<EncodedCache::Bytes> results(8);
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        results[i] = cache.getOrMake("tile", [&] {
          ++made;
          // Keeps the first maker busy long enough for the other threads to ask for the same key.
          // They must then wait for its result instead of making their own.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return bytes(10, 't');
        });
      });
    }
    for (auto& t : threads) t.join();
    QCOMPARE(made.load(), 1);
    for (const auto& r : results) QCOMPARE(*r, std::string(10, 't'));

    // A failure reaches the caller and is not kept: the next call tries again.
    QVERIFY_THROWS_EXCEPTION(SlideError, cache.getOrMake("bad", []() -> EncodedCache::Bytes {
      throw SlideError("unreadable");
    }));
    QCOMPARE(*cache.getOrMake("bad", [] { return bytes(3); }), std::string(3, 'x'));
  }

  void hotTileIsNotMadeAgain() {
    SlideLibrary library(16 << 20);
    const auto slide = proceduralSlide(9, 3000, 3000);
    const auto first = library.tile(slide, 1, 1, 1, 3);
    const auto second = library.tile(slide, 1, 1, 1, 3);
    QVERIFY(first.ok());
    // Compares addresses, not contents. The first answer still holds its bytes, so a newly made
    // picture could not land at the same address by chance.
    QCOMPARE(first.jpeg.get(), second.jpeg.get());                // the same cached bytes
    QVERIFY(library.tile(slide, 1, 1, 1, 4).jpeg != first.jpeg);  // quality is part of the key
  }
};

// Generates a main with a QCoreApplication, so the tests need no display. The moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstServerSlides)
#include "tst_server_slides.moc"
