// Tiles served as a pyramidal TIFF stores them, and the tile store on disk, without a server:
// which tiles pass through and that they show what a freshly made tile shows; the store across
// restarts, its budget, damaged or unwritable folders, and slide files that change.

#include "server/slides/jpeg.h"
#include "server/slides/openslide_source.h"
#include "server/slides/pyramid.h"
#include "server/slides/slide_library.h"
#include "server/slides/stored_tiles.h"
#include "server/slides/tile_store.h"

#include <tiffio.h>

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace kestrova::server::slides;
namespace fs = std::filesystem;

namespace {

constexpr int kHQ = 3;  // wire ImageQuality values
constexpr int kMQ = 2;
constexpr int kUHQ = 4;

std::string dataFile(const char* name) {
  return qEnvironmentVariable("KESTROVA_SLIDE_DATA").toStdString() + "/" + name;
}

SlideLocator fileSlide(const std::string& path, int64_t width, int64_t height) {
  SlideLocator slide;
  slide.kind = SlideLocator::Kind::OpenSlide;
  slide.path = path;
  slide.width = width;
  slide.height = height;
  return slide;
}

double meanAbsDifference(const RgbImage& a, const RgbImage& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

// How a made-up TIFF stores its tiles.
enum class Coding {
  Jpeg,             // abbreviated JPEG tiles, tables in JPEGTables (as scanners write them)
  JpegNoTables,     // abbreviated tiles and no JPEGTables: nothing to decode them with
  JpegTruncated,    // as Jpeg, but the first tile's bytes end half-way
  JpegLabelledRgb,  // YCbCr-coded tiles in a file that says RGB
  Deflate,          // not JPEG at all
  Uncompressed,     // neither; the file's size does not depend on its pixels
};

// A smooth, seeded pattern in full-resolution coordinates, so every level shows the same picture.
RgbImage pattern(int seed, int64_t z, int64_t x0, int64_t y0, int width, int height) {
  RgbImage out(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = out.row(y);
    for (int x = 0; x < width; ++x) {
      const double fx = double(x0 + x) * z, fy = double(y0 + y) * z;
      p[x * 3] = static_cast<uint8_t>(128 + 90 * std::sin((fx + seed * 300) / 97.0));
      p[x * 3 + 1] = static_cast<uint8_t>(128 + 90 * std::cos((fy + seed * 200) / 61.0));
      p[x * 3 + 2] = static_cast<uint8_t>(128 + 60 * std::sin((fx + fy) / 45.0));
    }
  }
  return out;
}

// Splits a whole JPEG into a table stream (SOI, DQT, DHT, EOI) and the abbreviated image.
std::pair<std::string, std::string> splitJpeg(const std::string& jpeg) {
  std::string tables = "\xff\xd8", image = "\xff\xd8";
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    const auto marker = static_cast<uint8_t>(jpeg[pos + 1]);
    if (marker == 0xda) break;
    const size_t length =
        (static_cast<uint8_t>(jpeg[pos + 2]) << 8) | static_cast<uint8_t>(jpeg[pos + 3]);
    const std::string segment = jpeg.substr(pos, 2 + length);
    if (marker == 0xdb || marker == 0xc4) {
      tables += segment;
    } else if (marker != 0xe0) {
      image += segment;
    }
    pos += 2 + length;
  }
  image += jpeg.substr(pos);
  return {tables + "\xff\xd9", image};
}

// Writes a pyramidal TIFF of 512-px tiles: levels z = 1, 2, … of a width × height image.
bool writeTiff(const std::string& path, int64_t width, int64_t height, int levels, Coding coding,
               int quality, int seed) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  for (int level = 0; level < levels; ++level) {
    const int64_t z = int64_t{1} << level;
    const auto w = static_cast<uint32_t>(width / z), h = static_cast<uint32_t>(height / z);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, level == 0 ? 0 : FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 512);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 512);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const bool jpeg = coding != Coding::Deflate && coding != Coding::Uncompressed;
    TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                 jpeg                             ? COMPRESSION_JPEG
                 : coding == Coding::Uncompressed ? COMPRESSION_NONE
                                                  : COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 jpeg && coding != Coding::JpegLabelledRgb ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
    if (jpeg) TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);  // quality < 90: 4:2:0
    std::string tables;
    const uint32_t across = (w + 511) / 512, down = (h + 511) / 512;
    for (uint32_t row = 0; row < down; ++row) {
      for (uint32_t col = 0; col < across; ++col) {
        const RgbImage pixels = pattern(seed, z, col * 512, row * 512, 512, 512);
        const uint32_t index = row * across + col;
        if (!jpeg) {
          auto data = pixels.pixels;
          TIFFWriteEncodedTile(tiff, index, data.data(), static_cast<tmsize_t>(data.size()));
          continue;
        }
        auto [t, image] = splitJpeg(encodeJpeg(pixels, quality));
        if (tables.empty()) {
          tables = t;
          if (coding != Coding::JpegNoTables) {
            TIFFSetField(tiff, TIFFTAG_JPEGTABLES, static_cast<uint32_t>(tables.size()),
                         tables.data());
          }
        }
        if (coding == Coding::JpegTruncated && index == 0) image.resize(image.size() / 2);
        TIFFWriteRawTile(tiff, index, image.data(), static_cast<tmsize_t>(image.size()));
      }
    }
    if (!TIFFWriteDirectory(tiff)) {
      TIFFClose(tiff);
      return false;
    }
  }
  TIFFClose(tiff);
  return true;
}

// The tile as the TIFF stores it, read with libtiff on its own, the level's tables put in.
std::string storedTileBytes(const std::string& path, int directory, uint32_t tile) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return {};
  std::string out;
  uint32_t tableBytes = 0;
  void* tables = nullptr;
  uint64_t* byteCounts = nullptr;
  if (TIFFSetDirectory(tiff, static_cast<tdir_t>(directory)) &&
      TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &tableBytes, &tables) &&
      TIFFGetField(tiff, TIFFTAG_TILEBYTECOUNTS, &byteCounts)) {
    std::string raw(static_cast<size_t>(byteCounts[tile]), '\0');
    if (TIFFReadRawTile(tiff, tile, raw.data(), static_cast<tmsize_t>(raw.size())) ==
        static_cast<tmsize_t>(raw.size())) {
      const std::string t(static_cast<const char*>(tables), tableBytes);
      out = "\xff\xd8" + t.substr(2, t.size() - 4) + raw.substr(2);
    }
  }
  TIFFClose(tiff);
  return out;
}

// The tile's pixels read through OpenSlide, before any encoding.
RgbImage renderedTile(const SlideLocator& slide, int64_t z, int64_t row, int64_t col) {
  const Pyramid pyramid(slide.height, slide.width);
  const PatchSize patch = pyramid.patchSize(z, row, col);
  const auto source = OpenSlideSource::open(slide.path);
  return source->render(double(z), col * kTileSize, row * kTileSize,
                        int(std::max<int64_t>(1, patch.width)),
                        int(std::max<int64_t>(1, patch.height)));
}

// The tile made the way every tile was made before anything was passed through.
std::string madeTile(const SlideLocator& slide, int64_t z, int64_t row, int64_t col,
                     int imageQuality) {
  return encodeJpeg(renderedTile(slide, z, row, col), *jpegQualityFor(imageQuality));
}

// Generated slides: 1300 × 1100 in two levels (3 × 3 and 2 × 2 tiles).
constexpr int64_t kWidth = 1300;
constexpr int64_t kHeight = 1100;
// The CMU sample.
constexpr int64_t kSampleWidth = 2220;
constexpr int64_t kSampleHeight = 2967;

}  // namespace

class TstStoredTiles : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;

  std::string file(const QString& name) const { return m_dir.filePath(name).toStdString(); }

  // The slide a test row names: a file of the temporary folder or a sample.
  SlideLocator slideNamed(const QString& name) const {
    if (name == "sample-tiff")
      return fileSlide(dataFile("CMU-1-Small-Region.generic-512.tif"), kSampleWidth, kSampleHeight);
    if (name == "sample-svs")
      return fileSlide(dataFile("CMU-1-Small-Region.svs"), kSampleWidth, kSampleHeight);
    return fileSlide(file(name + ".tif"), kWidth, kHeight);
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(writeTiff(file("jpeg.tif"), kWidth, kHeight, 2, Coding::Jpeg, 85, 1));
    QVERIFY(writeTiff(file("jpeg70.tif"), kWidth, kHeight, 2, Coding::Jpeg, 70, 1));
    QVERIFY(writeTiff(file("notables.tif"), kWidth, kHeight, 2, Coding::JpegNoTables, 85, 1));
    QVERIFY(writeTiff(file("truncated.tif"), kWidth, kHeight, 2, Coding::JpegTruncated, 85, 1));
    QVERIFY(writeTiff(file("labelled.tif"), kWidth, kHeight, 2, Coding::JpegLabelledRgb, 85, 1));
    QVERIFY(writeTiff(file("deflate.tif"), kWidth, kHeight, 2, Coding::Deflate, 0, 1));
    for (const char* sample : {"CMU-1-Small-Region.generic-512.tif", "CMU-1-Small-Region.svs"}) {
      QVERIFY2(fs::is_regular_file(dataFile(sample)), sample);
    }
  }

  void levelsServedAsStored_data() {
    QTest::addColumn<QString>("slide");
    QTest::addColumn<QList<qint64>>("levels");
    // The sample's stored levels are 1110 × 1483, 555 × 741 and 277 × 370: within a pixel of
    // the pyramid's 1110 × 1484, 555 × 742 and 278 × 371.
    QTest::newRow("sample TIFF") << "sample-tiff" << QList<qint64>{1, 2, 4, 8};
    QTest::newRow("sample SVS, 240-px tiles") << "sample-svs" << QList<qint64>{};
    QTest::newRow("generated JPEG") << "jpeg" << QList<qint64>{1, 2};
    QTest::newRow("no JPEG tables") << "notables" << QList<qint64>{};
    QTest::newRow("deflate") << "deflate" << QList<qint64>{};
    QTest::newRow("not there") << "missing" << QList<qint64>{};
  }
  void levelsServedAsStored() {
    QFETCH(QString, slide);
    QFETCH(QList<qint64>, levels);
    const SlideLocator s = slideNamed(slide);
    const auto stored = StoredTiles::open(s.path, s.width, s.height);
    QList<qint64> got;
    if (stored) {
      for (int64_t z : stored->levels()) got << z;
    }
    QCOMPARE(got, levels);
  }

  void notATiff() {
    const std::string path = file("garbage.tif");
    std::ofstream(path) << "II*\0 this is not the rest of a TIFF";
    QVERIFY(!StoredTiles::open(path, kWidth, kHeight));
    QVERIFY(!StoredTiles::open(dataFile("README.md"), kWidth, kHeight));
  }

  void qualityEstimate_data() {
    QTest::addColumn<int>("quality");
    for (int q : {30, 50, 70, 85, 90, 95}) QTest::newRow(qPrintable(QString::number(q))) << q;
  }
  void qualityEstimate() {
    QFETCH(int, quality);
    const auto estimate =
        StoredTiles::estimateQuality(encodeJpeg(pattern(0, 1, 0, 0, 64, 64), quality));
    QVERIFY(estimate);
    QVERIFY2(std::abs(*estimate - quality) <= 1.0, qPrintable(QString::number(*estimate)));
  }

  // Full tiles of a stored level at a quality the file has: the stored bytes, tables merged in,
  // showing what a tile made from the pixels shows.
  void passedThrough_data() {
    QTest::addColumn<QString>("slide");
    QTest::addColumn<int>("directory");
    QTest::addColumn<qint64>("z");
    QTest::addColumn<qint64>("row");
    QTest::addColumn<qint64>("col");
    QTest::addColumn<int>("quality");
    // Mean difference from the pixels read through OpenSlide, 0–255 scale: JPEG noise, and at the
    // sample's coarser levels also today's resampling, since their sizes are rounded down where
    // the pyramid rounds up (1483 rows for 1484): a shift of a fraction of a pixel across the tile.
    QTest::addColumn<double>("tolerance");
    // Sample: level 1 has 5 × 6 tiles (the last column and row are edges), level 2 3 × 3.
    QTest::newRow("sample z1 top left") << "sample-tiff" << 0 << 1LL << 0LL << 0LL << kHQ << 3.0;
    QTest::newRow("sample z1 last full") << "sample-tiff" << 0 << 1LL << 4LL << 3LL << kHQ << 3.0;
    QTest::newRow("sample z2") << "sample-tiff" << 1 << 2LL << 1LL << 1LL << kHQ << 6.0;
    QTest::newRow("sample z4") << "sample-tiff" << 2 << 4LL << 0LL << 0LL << kMQ << 6.0;
    QTest::newRow("generated z1") << "jpeg" << 0 << 1LL << 1LL << 1LL << kHQ << 3.0;
    QTest::newRow("generated z2") << "jpeg" << 1 << 2LL << 0LL << 0LL << kHQ << 3.0;
    QTest::newRow("stored at 70, MQ asked") << "jpeg70" << 0 << 1LL << 0LL << 1LL << kMQ << 3.0;
  }
  void passedThrough() {
    QFETCH(QString, slide);
    QFETCH(int, directory);
    QFETCH(qint64, z);
    QFETCH(qint64, row);
    QFETCH(qint64, col);
    QFETCH(int, quality);
    QFETCH(double, tolerance);
    const SlideLocator s = slideNamed(slide);
    SlideLibrary library(64 << 20);
    const auto answer = library.tile(s, z, row, col, quality);
    QVERIFY2(answer.ok(), answer.error.c_str());
    QCOMPARE(answer.origin, SlideLibrary::Origin::File);

    const int64_t across = (roundHalfAway(double(s.width) / z) + 511) / 512;
    const std::string expected = storedTileBytes(s.path, directory, uint32_t(row * across + col));
    QVERIFY(!expected.empty());
    QVERIFY(*answer.jpeg == expected);

    const RgbImage pixels = renderedTile(s, z, row, col);
    const auto passed = decodeJpeg(*answer.jpeg);
    const auto made = decodeJpeg(encodeJpeg(pixels, *jpegQualityFor(quality)));
    QVERIFY(passed && made);
    QCOMPARE(passed->width, 512);
    QCOMPARE(passed->height, 512);
    const double passedOff = meanAbsDifference(*passed, pixels);
    const double madeOff = meanAbsDifference(*made, pixels);
    // About as close as the tile made today (a re-encoded JPEG) is.
    QVERIFY2(passedOff < tolerance && passedOff <= madeOff + 1.0,
             qPrintable(QStringLiteral("passed %1, made %2").arg(passedOff).arg(madeOff)));
    // and the pattern itself, so neither can be wrong in the same way (e.g. swapped colours)
    if (slide == "jpeg") {
      const double fromPattern =
          meanAbsDifference(*passed, pattern(1, z, col * 512, row * 512, 512, 512));
      QVERIFY2(fromPattern < 3.0, qPrintable(QString::number(fromPattern)));
    }
  }

  // Everything else is made from the pixels exactly as before, or fails; damaged stored tiles
  // are never passed on.
  void madeAsBefore_data() {
    QTest::addColumn<QString>("slide");
    QTest::addColumn<qint64>("z");
    QTest::addColumn<qint64>("row");
    QTest::addColumn<qint64>("col");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("mayFail");  // the pixels cannot be read either
    QTest::newRow("sample edge column") << "sample-tiff" << 1LL << 0LL << 4LL << kHQ << false;
    QTest::newRow("sample edge row") << "sample-tiff" << 1LL << 5LL << 0LL << kHQ << false;
    QTest::newRow("sample z8, one edge tile") << "sample-tiff" << 8LL << 0LL << 0LL << kHQ << false;
    QTest::newRow("sample stored at 90, UHQ")
        << "sample-tiff" << 1LL << 0LL << 0LL << kUHQ << false;
    QTest::newRow("sample SVS") << "sample-svs" << 1LL << 0LL << 0LL << kHQ << false;
    QTest::newRow("generated edge") << "jpeg" << 1LL << 2LL << 2LL << kHQ << false;
    QTest::newRow("stored at 70, HQ asked") << "jpeg70" << 1LL << 0LL << 0LL << kHQ << false;
    QTest::newRow("deflate") << "deflate" << 1LL << 0LL << 0LL << kHQ << false;
    QTest::newRow("labelled RGB") << "labelled" << 1LL << 0LL << 0LL << kHQ << true;
    QTest::newRow("no tables") << "notables" << 1LL << 0LL << 0LL << kHQ << true;
    QTest::newRow("truncated tile") << "truncated" << 1LL << 0LL << 0LL << kHQ << true;
  }
  void madeAsBefore() {
    QFETCH(QString, slide);
    QFETCH(qint64, z);
    QFETCH(qint64, row);
    QFETCH(qint64, col);
    QFETCH(int, quality);
    QFETCH(bool, mayFail);
    const SlideLocator s = slideNamed(slide);
    SlideLibrary library(64 << 20);
    const auto answer = library.tile(s, z, row, col, quality);
    if (!answer.ok()) {
      QVERIFY2(mayFail, answer.error.c_str());
      return;
    }
    QCOMPARE(answer.origin, SlideLibrary::Origin::Made);
    std::string made;
    try {
      made = madeTile(s, z, row, col, quality);
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    QVERIFY(*answer.jpeg == made);
  }

  // A truncated tile fails or is made; its neighbours still pass through.
  void truncatedTileSparesTheOthers() {
    SlideLibrary library(64 << 20);
    const auto answer = library.tile(slideNamed("truncated"), 1, 0, 1, kHQ);
    QVERIFY2(answer.ok(), answer.error.c_str());
    QCOMPARE(answer.origin, SlideLibrary::Origin::File);
  }

  // --- the store on disk

  void storeServesAfterRestart() {
    QTemporaryDir folder;
    const SlideLocator slide = slideNamed("deflate");
    std::string first, preview;
    {
      SlideLibrary library(64 << 20, 16,
                           std::make_shared<TileStore>(folder.path().toStdString(), 1 << 30));
      const auto answer = library.tile(slide, 1, 1, 1, kHQ);
      QVERIFY2(answer.ok(), answer.error.c_str());
      QCOMPARE(answer.origin, SlideLibrary::Origin::Made);
      first = *answer.jpeg;
      const auto p = library.preview(slide, 2);
      QVERIFY(p.ok());
      preview = *p.jpeg;
      QCOMPARE(library.tile(slide, 1, 1, 1, kHQ).origin, SlideLibrary::Origin::Memory);
    }  // the store writes what is queued before it goes
    SlideLibrary restarted(64 << 20, 16,
                           std::make_shared<TileStore>(folder.path().toStdString(), 1 << 30));
    const auto again = restarted.tile(slide, 1, 1, 1, kHQ);
    QVERIFY(again.ok());
    QCOMPARE(again.origin, SlideLibrary::Origin::Store);
    QVERIFY(*again.jpeg == first);
    const auto p = restarted.preview(slide, 2);
    QCOMPARE(p.origin, SlideLibrary::Origin::Store);
    QVERIFY(*p.jpeg == preview);
    // Tiles the slide file holds as asked take no room in the store.
    QCOMPARE(restarted.tile(slideNamed("jpeg"), 1, 0, 0, kHQ).origin, SlideLibrary::Origin::File);
    restarted.store()->flush();
    TileStore reopened(folder.path().toStdString(), 1 << 30);
    reopened.flush();
    QCOMPARE(restarted.store()->bytes(), reopened.bytes());
  }

  // A slide file replaced under the same path (same size, new content) is never answered from
  // what was kept of the old one, in memory or on disk; a deleted one answers an error.
  void changedSlideIsNotServedStale() {
    QTemporaryDir folder;
    const std::string path = file("changing.tif");
    QVERIFY(writeTiff(path, kWidth, kHeight, 2, Coding::Uncompressed, 0, 1));
    const SlideLocator slide = fileSlide(path, kWidth, kHeight);
    auto store = std::make_shared<TileStore>(folder.path().toStdString(), 1 << 30);
    SlideLibrary library(64 << 20, 16, store);
    QVERIFY(library.tile(slide, 1, 0, 0, kHQ).ok());
    QVERIFY(library.preview(slide, 1).ok());
    store->flush();

    QVERIFY(writeTiff(path + ".new", kWidth, kHeight, 2, Coding::Uncompressed, 0, 2));
    QCOMPARE(fs::file_size(path + ".new"), fs::file_size(path));  // only the content differs
    fs::rename(path + ".new", path);
    const RgbImage expected = pattern(2, 1, 0, 0, 512, 512);

    const auto fresh = library.tile(slide, 1, 0, 0, kHQ);
    QVERIFY2(fresh.ok(), fresh.error.c_str());
    QCOMPARE(fresh.origin, SlideLibrary::Origin::Made);
    QVERIFY(meanAbsDifference(*decodeJpeg(*fresh.jpeg), expected) < 3.0);
    QCOMPARE(library.preview(slide, 1).origin, SlideLibrary::Origin::Made);

    store->flush();
    SlideLibrary restarted(64 << 20, 16,
                           std::make_shared<TileStore>(folder.path().toStdString(), 1 << 30));
    const auto stored = restarted.tile(slide, 1, 0, 0, kHQ);
    QVERIFY(stored.ok());
    QVERIFY(meanAbsDifference(*decodeJpeg(*stored.jpeg), expected) < 3.0);

    fs::remove(path);
    const auto gone = restarted.tile(slide, 1, 0, 0, kHQ);
    QVERIFY(!gone.ok());
    QCOMPARE(gone.failure, SlideLibrary::Failure::Unreadable);
    QVERIFY(!restarted.preview(slide, 1).ok());
  }

  void storeKeepsItsBudget() {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    const auto value = std::make_shared<const std::string>(10000, 'x');
    {
      TileStore store(dir, 45000);  // four pictures and their headers
      for (int i = 0; i < 6; ++i) {
        store.put("key " + std::to_string(i), value);
        store.flush();
      }
      QVERIFY(store.bytes() <= 45000);
      QVERIFY(!store.find("key 0"));
      QVERIFY(!store.find("key 1"));
      QVERIFY(store.find("key 2"));  // now the most recently used
      QVERIFY(store.find("key 5"));
      store.flush();
    }
    // A later run learns the order from the files: what was read last stays longest.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TileStore store(dir, 45000);
    store.flush();
    QVERIFY(store.bytes() > 0 && store.bytes() <= 45000);
    store.put("key 6", value);
    store.flush();
    QVERIFY(store.find("key 2"));
    QVERIFY(store.find("key 6"));
    QVERIFY(!store.find("key 3"));
    QVERIFY(store.bytes() <= 45000);
  }

  // Damaged files, foreign files and files of another key under the same name are misses.
  void damagedStoreFilesAreMisses() {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    TileStore store(dir, 1 << 20);
    store.put("a key", std::make_shared<const std::string>(5000, 'a'));
    store.flush();
    QVERIFY(store.find("a key"));
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    QCOMPARE(files.size(), size_t{1});
    fs::resize_file(files[0], fs::file_size(files[0]) - 1);
    QVERIFY(!store.find("a key"));
    std::ofstream(files[0], std::ios::trunc) << "KTS1 not a picture";
    QVERIFY(!store.find("a key"));
    QVERIFY(!store.find("another key"));
  }

  // A folder that cannot be made or is taken away: pictures are made as without a store.
  void unwritableStoreDegrades() {
    QTemporaryDir folder;
    const std::string blocker = folder.filePath("a-file").toStdString();
    std::ofstream(blocker) << "x";
    auto store = std::make_shared<TileStore>(blocker + "/store", 1 << 30);
    QVERIFY(!store->writable());
    SlideLibrary library(64 << 20, 16, store);
    const auto answer = library.tile(slideNamed("deflate"), 1, 0, 0, kHQ);
    QVERIFY(answer.ok());
    QCOMPARE(answer.origin, SlideLibrary::Origin::Made);

    // Deleted while in use: made again on the next write.
    const std::string dir = folder.filePath("store").toStdString();
    TileStore taken(dir, 1 << 30);
    taken.put("one", std::make_shared<const std::string>(100, '1'));
    taken.flush();
    fs::remove_all(dir);
    QVERIFY(!taken.find("one"));
    taken.put("two", std::make_shared<const std::string>(100, '2'));
    taken.flush();
    QVERIFY(taken.writable());
    QVERIFY(taken.find("two"));
  }

  // Two servers on one folder: each reads what the other wrote; no half-written picture.
  void twoStoresShareAFolder() {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    TileStore a(dir, 1 << 30), b(dir, 1 << 30);
    std::thread writerA([&] {
      for (int i = 0; i < 200; ++i)
        a.put("k" + std::to_string(i),
              std::make_shared<const std::string>(3000, char('a' + i % 26)));
    });
    std::thread writerB([&] {
      for (int i = 0; i < 200; ++i)
        b.put("k" + std::to_string(i),
              std::make_shared<const std::string>(3000, char('a' + i % 26)));
    });
    int seen = 0;
    for (int round = 0; round < 50; ++round) {
      for (int i = 0; i < 200; i += 7) {
        if (const auto v = a.find("k" + std::to_string(i))) {
          QCOMPARE(*v, std::string(3000, char('a' + i % 26)));
          ++seen;
        }
      }
    }
    writerA.join();
    writerB.join();
    a.flush();
    b.flush();
    for (int i = 0; i < 200; ++i) {
      const auto v = b.find("k" + std::to_string(i));
      QVERIFY(v);
      QCOMPARE(*v, std::string(3000, char('a' + i % 26)));
    }
    Q_UNUSED(seen);
  }

  // Warming fills the store with every tile that the file does not hold as asked, and previews;
  // a second run finds everything there.
  void warmFillsTheStore() {
    QTemporaryDir folder;
    auto store = std::make_shared<TileStore>(folder.path().toStdString(), 1 << 30);
    SlideLibrary library(0, 4, store);
    const SlideLocator slide = slideNamed("jpeg");
    const auto first = library.warm(slide, kHQ, 0, 2);
    // 5 previews and 9 + 4 + 1 tiles; 4 + 1 full tiles pass through as stored.
    QCOMPARE(first.total, 19);
    QCOMPARE(first.failed, 0);
    QCOMPARE(first.made, 14);
    QCOMPARE(first.present, 5);
    const auto second = library.warm(slide, kHQ, 0, 2);
    QCOMPARE(second.made, 0);
    QCOMPARE(second.present, 19);

    SlideLibrary serving(64 << 20, 16, store);
    QCOMPARE(serving.tile(slide, 1, 2, 2, kHQ).origin, SlideLibrary::Origin::Store);
    QCOMPARE(serving.tile(slide, 2, 0, 1, kHQ).origin, SlideLibrary::Origin::Store);
    QCOMPARE(serving.preview(slide, 4).origin, SlideLibrary::Origin::Store);
    // Only the coarsest level: 5 previews and 1 tile.
    QTemporaryDir other;
    SlideLibrary coarse(0, 4, std::make_shared<TileStore>(other.path().toStdString(), 1 << 30));
    QCOMPARE(coarse.warm(slide, kHQ, 1, 1).total, 6);
  }
};

QTEST_GUILESS_MAIN(TstStoredTiles)
#include "tst_stored_tiles.moc"
