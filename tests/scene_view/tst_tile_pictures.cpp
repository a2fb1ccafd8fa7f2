// Decoded tile pictures: what decodes and what is refused, the byte budget's eviction order and its
// pins, invalidated fetches, and the coarser stand-in for a tile not decoded yet.

#include "features/scene/tiles_view/tile_pictures.h"

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray encode(const QImage& image, const char* format, int quality = 90) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// A tile picture in four flat quadrants (red, green, blue, yellow), so that a region is told by
// its colour even after JPEG.
QImage quadrants(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, width / 2, height / 2, Qt::red);
  p.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
  p.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
  p.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::yellow);
  return image;
}

QByteArray jpegTile(int width = 512, int height = 512) {
  return encode(quadrants(width, height), "JPEG");
}

// A JPEG whose frame header claims another size than its data has.
QByteArray jpegClaiming(int width, int height) {
  QByteArray bytes = jpegTile(16, 16);
  for (int i = 2; i + 8 < bytes.size(); ++i) {
    if (uchar(bytes[i]) == 0xFF && (uchar(bytes[i + 1]) == 0xC0 || uchar(bytes[i + 1]) == 0xC2)) {
      bytes[i + 5] = char(height >> 8);
      bytes[i + 6] = char(height & 0xFF);
      bytes[i + 7] = char(width >> 8);
      bytes[i + 8] = char(width & 0xFF);
      return bytes;
    }
  }
  return {};
}

TileCode code(int64_t z, int64_t y, int64_t x, ICoord size = {512, 512}, int64_t imgId = 7) {
  return TileCode{imgId, z, y, x, size};
}

PendingTileRef ready(const QByteArray& bytes) {
  return PendingTile::ready({true, bytes});
}

bool isNear(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

constexpr int64_t kTileBytes = 512 * 512 * 4;

}  // namespace

Q_DECLARE_METATYPE(TileCode)

class TestTilePictures : public QObject {
  Q_OBJECT

  // Decodes the tile and waits until the cache has it.
  static bool decoded(TilePictures& pictures, const TileCode& c, const PendingTileRef& data) {
    pictures.requestDecode(c, data);
    return QTest::qWaitFor([&] { return pictures.contains(c); }, 5000);
  }

 private Q_SLOTS:
  void decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");  // invalid: refused
    const QByteArray tile = jpegTile();
    QTest::newRow("jpeg tile") << tile << QSize(512, 512);
    QTest::newRow("jpeg edge tile") << jpegTile(513, 200) << QSize(513, 200);
    QTest::newRow("png tile") << encode(quadrants(300, 120), "PNG") << QSize(300, 120);
    QTest::newRow("empty") << QByteArray() << QSize();
    QTest::newRow("garbage") << QByteArray("not a picture at all, just some text") << QSize();
    QTest::newRow("bmp") << encode(quadrants(64, 64), "BMP") << QSize();
    QTest::newRow("truncated jpeg") << tile.left(tile.size() / 2) << QSize();
    QTest::newRow("jpeg head only") << tile.left(3) << QSize();
    const QByteArray png = encode(quadrants(300, 120), "PNG");
    QTest::newRow("truncated png") << png.left(png.size() - 20) << QSize();
    QTest::newRow("header claims 60000 x 60000") << jpegClaiming(60000, 60000) << QSize();
    QTest::newRow("600 px") << jpegTile(600, 600) << QSize();
    QTest::newRow("600 px high") << jpegTile(100, 600) << QSize();
  }
  void decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const QImage image = TilePictures::decode(bytes);
    if (!size.isValid()) {
      QVERIFY(image.isNull());
      return;
    }
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QVERIFY(isNear(image.pixelColor(size.width() / 4, size.height() / 4), Qt::red));
    QVERIFY(isNear(image.pixelColor(size.width() * 3 / 4, size.height() * 3 / 4), Qt::yellow));
  }

  // Off the UI thread, handed over in one signal, and the tile's own until invalidated.
  void decodesOnThePool() {
    TilePictures pictures(nullptr);
    QSignalSpy ready(&pictures, &TilePictures::picturesReady);
    const QList<TileCode> codes{code(1, 0, 0), code(1, 0, 1), code(1, 1, 0)};
    QList<PendingTileRef> data;
    for (const TileCode& c : codes) {
      data.append(::ready(jpegTile()));
      pictures.requestDecode(c, data.last());
      // One decoding per tile however often it is asked for.
      pictures.requestDecode(c, data.last());
    }
    QVERIFY(pictures.inFlight() <= codes.size());
    QVERIFY(QTest::qWaitFor([&] { return pictures.count() == codes.size(); }, 5000));
    QSet<TileCode> announced;
    for (const QList<QVariant>& args : ready) announced |= args.at(0).value<QSet<TileCode>>();
    QCOMPARE(announced, QSet<TileCode>(codes.begin(), codes.end()));
    QCOMPARE(pictures.inFlight(), 0);
    const QImage image = pictures.picture(codes[1], data[1]->serial());
    QCOMPARE(image.size(), QSize(512, 512));
    QVERIFY(isNear(image.pixelColor(100, 100), Qt::red));
    QCOMPARE(pictures.usedBytes(), 3 * kTileBytes);
  }

  void badBytesFailWithoutAPicture_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray tile = jpegTile();
    QTest::newRow("garbage") << QByteArray(1000, 'x');
    QTest::newRow("truncated") << tile.left(tile.size() - 100);
    QTest::newRow("huge header") << jpegClaiming(60000, 60000);
  }
  void badBytesFailWithoutAPicture() {
    QFETCH(QByteArray, bytes);
    TilePictures pictures(nullptr);
    QSignalSpy ready(&pictures, &TilePictures::picturesReady);
    const PendingTileRef data = ::ready(bytes);
    pictures.requestDecode(code(1, 0, 0), data);
    QVERIFY(
        QTest::qWaitFor([&] { return pictures.hasFailed(code(1, 0, 0), data->serial()); }, 5000));
    QVERIFY(pictures.picture(code(1, 0, 0), data->serial()).isNull());
    QCOMPARE(ready.count(), 0);
    // Not decoded again while the same fetch is drawn frame after frame.
    pictures.requestDecode(code(1, 0, 0), data);
    QCOMPARE(pictures.inFlight(), 0);
  }

  void onlySettledPicturesAreDecoded() {
    TilePictures pictures(nullptr);
    pictures.requestDecode(code(1, 0, 0), std::make_shared<PendingTile>());
    pictures.requestDecode(code(1, 0, 1), PendingTile::failed());
    pictures.requestDecode(code(1, 0, 2), PendingTile::ready({false, jpegTile()}));
    pictures.requestDecode(code(1, 0, 3), PendingTile::ready({true, {}}));
    QCOMPARE(pictures.inFlight(), 0);
  }

  // Least recently drawn first, the finer level first among equals, never a pinned picture.
  void budgetEvictsLeastRecentlyUsed() {
    TilePictures pictures(nullptr, 3 * kTileBytes);
    const void* layer = this;
    const TileCode a = code(1, 0, 0), b = code(1, 0, 1), c = code(1, 0, 2), d = code(1, 0, 3);
    QVERIFY(decoded(pictures, a, ready(jpegTile())));
    pictures.setVisible(layer, {});
    QVERIFY(decoded(pictures, b, ready(jpegTile())));
    pictures.setVisible(layer, {});
    QVERIFY(decoded(pictures, c, ready(jpegTile())));
    pictures.setVisible(layer, {});
    // A drawn again: B is now the least recently used.
    QVERIFY(!pictures.picture(a, 0).isNull());
    pictures.setVisible(layer, {});
    QVERIFY(decoded(pictures, d, ready(jpegTile())));
    QVERIFY(pictures.contains(a));
    QVERIFY(!pictures.contains(b));
    QVERIFY(pictures.contains(c));
    QVERIFY(pictures.contains(d));
    QCOMPARE(pictures.usedBytes(), 3 * kTileBytes);
  }

  void finerLevelGoesFirstOnATie() {
    TilePictures pictures(nullptr, 2 * kTileBytes);
    const TileCode coarse = code(4, 0, 0), fine = code(1, 5, 5), next = code(2, 1, 1);
    // Decoded within one frame: equally recent.
    QVERIFY(decoded(pictures, coarse, ready(jpegTile())));
    QVERIFY(decoded(pictures, fine, ready(jpegTile())));
    pictures.setVisible(this, {});
    QVERIFY(decoded(pictures, next, ready(jpegTile())));
    QVERIFY(pictures.contains(coarse));
    QVERIFY(!pictures.contains(fine));
  }

  void pinnedPicturesAreNeverEvicted() {
    TilePictures pictures(nullptr, 2 * kTileBytes);
    const TileCode a = code(1, 0, 0), b = code(1, 0, 1);
    QVERIFY(decoded(pictures, a, ready(jpegTile())));
    QVERIFY(decoded(pictures, b, ready(jpegTile())));
    // Two layers show one tile each; later pictures pass through without evicting them.
    int left = 0, right = 0;
    pictures.setVisible(&left, {a});
    pictures.setVisible(&right, {b});
    QCOMPARE(pictures.pinnedBytes(), 2 * kTileBytes);
    for (int x = 2; x < 5; ++x) {
      pictures.requestDecode(code(1, 0, x), ready(jpegTile()));
      // Handed over and let go at once: the budget is all pinned.
      QVERIFY(QTest::qWaitFor([&] { return pictures.inFlight() == 0; }, 5000));
    }
    QVERIFY(pictures.contains(a));
    QVERIFY(pictures.contains(b));
    // Once a layer moves on, its picture may go.
    pictures.forgetLayer(&right);
    QVERIFY(decoded(pictures, code(1, 3, 3), ready(jpegTile())));
    QVERIFY(pictures.contains(a));
    QVERIFY(!pictures.contains(b));
  }

  // A shrunk copy for a view at a steady scale: made on the pool, exact in size, counted in the
  // budget, only ever smaller than the picture.
  void shrunkCopies() {
    TilePictures pictures(nullptr);
    const TileCode tile = code(1, 0, 0);
    QVERIFY(decoded(pictures, tile, ready(jpegTile())));
    QSignalSpy ready(&pictures, &TilePictures::picturesReady);
    QVERIFY(pictures.scaledPicture(tile, {282, 282}).isNull());
    QVERIFY(ready.wait(5000));
    QCOMPARE(ready.first().at(0).value<QSet<TileCode>>(), QSet<TileCode>{tile});
    const QImage shrunk = pictures.scaledPicture(tile, {282, 282});
    QCOMPARE(shrunk.size(), QSize(282, 282));
    QVERIFY(isNear(shrunk.pixelColor(60, 60), Qt::red));
    QVERIFY(isNear(shrunk.pixelColor(220, 220), Qt::yellow));
    QCOMPARE(pictures.usedBytes(), kTileBytes + shrunk.sizeInBytes());
    // A second view at another scale keeps its own copy beside the first.
    QVERIFY(pictures.scaledPicture(tile, {200, 200}).isNull());
    QVERIFY(QTest::qWaitFor(
        [&] {
          return !pictures.scaledPicture(tile, {200, 200}).isNull();
        },
        5000));
    QCOMPARE(pictures.scaledPicture(tile, {282, 282}).size(), QSize(282, 282));
    QCOMPARE(pictures.usedBytes(), kTileBytes + shrunk.sizeInBytes() + 200 * 200 * 4);
    ready.clear();
    // Larger or equal: the painter draws the picture itself.
    QVERIFY(pictures.scaledPicture(tile, {600, 600}).isNull());
    QVERIFY(pictures.scaledPicture(tile, {512, 512}).isNull());
    QVERIFY(!ready.wait(200));
    // Gone with its picture.
    pictures.drop(tile);
    QVERIFY(pictures.scaledPicture(tile, {282, 282}).isNull());
    QCOMPARE(pictures.usedBytes(), 0);
  }

  void invalidatedFetchIsNotTheTilesPicture_data() {
    QTest::addColumn<bool>("wholeCache");
    QTest::newRow("cache cleared") << true;
    QTest::newRow("tile dropped") << false;
  }
  void invalidatedFetchIsNotTheTilesPicture() {
    QFETCH(bool, wholeCache);
    TilePictures pictures(nullptr);
    const TileCode tile = code(1, 2, 3), other = code(1, 0, 0);
    const PendingTileRef old = ready(jpegTile());
    QVERIFY(decoded(pictures, tile, old));
    const PendingTileRef otherData = ready(jpegTile());
    QVERIFY(decoded(pictures, other, otherData));
    // A decoding under way when the fetch is invalidated is dropped when it ends.
    const TileCode inFlight = code(1, 4, 4);
    const PendingTileRef inFlightData = ready(jpegTile());
    pictures.requestDecode(inFlight, inFlightData);

    if (wholeCache) {
      pictures.clear();
    } else {
      pictures.drop(tile);
      pictures.drop(inFlight);
    }

    QVERIFY(pictures.picture(tile, old->serial()).isNull());
    // The old fetch is not decoded again…
    pictures.requestDecode(tile, old);
    QCOMPARE(pictures.isDecoding(tile), false);
    // …but a new one is.
    const PendingTileRef fresh = ready(jpegTile());
    QVERIFY(decoded(pictures, tile, fresh));
    QVERIFY(!pictures.picture(tile, fresh->serial()).isNull());
    pictures.pool().waitForDone();
    QVERIFY(decoded(pictures, code(1, 9, 9), ready(jpegTile())));
    QVERIFY(!pictures.contains(inFlight));
    // Only the dropped tile is affected.
    QCOMPARE(pictures.picture(other, otherData->serial()).isNull(), wholeCache);
  }

  void coarserPictureStandsIn_data() {
    QTest::addColumn<TileCode>("tile");
    QTest::addColumn<QList<TileCode>>("cached");
    QTest::addColumn<int64_t>("z");
    QTest::addColumn<QRectF>("source");
    QTest::addColumn<QColor>("colour");
    // The coarser tile (z = 2, 0, 0) covers tiles (0..1, 0..1) of z = 1, a quadrant each.
    QTest::newRow("one level up, bottom left")
        << code(1, 1, 0) << QList{code(2, 0, 0)} << int64_t(2) << QRectF(0, 256, 256, 256)
        << QColor(Qt::blue);
    QTest::newRow("one level up, top right") << code(1, 0, 1) << QList{code(2, 0, 0)} << int64_t(2)
                                             << QRectF(256, 0, 256, 256) << QColor(Qt::green);
    QTest::newRow("two levels up") << code(1, 3, 3) << QList{code(4, 0, 0)} << int64_t(4)
                                   << QRectF(384, 384, 128, 128) << QColor(Qt::yellow);
    QTest::newRow("finest wins") << code(1, 2, 0) << QList{code(4, 0, 0), code(2, 1, 0)}
                                 << int64_t(2) << QRectF(0, 0, 256, 256) << QColor(Qt::red);
    QTest::newRow("edge tile") << code(1, 1, 1, {100, 200}) << QList{code(2, 0, 0, {306, 356})}
                               << int64_t(2) << QRectF(256, 256, 100, 50) << QColor(Qt::yellow);
    QTest::newRow("other image") << code(1, 0, 0) << QList{code(2, 0, 0, {512, 512}, 8)}
                                 << int64_t(0) << QRectF() << QColor();
    QTest::newRow("finer only") << code(2, 0, 0) << QList{code(1, 0, 0)} << int64_t(0) << QRectF()
                                << QColor();
  }
  void coarserPictureStandsIn() {
    QFETCH(TileCode, tile);
    QFETCH(QList<TileCode>, cached);
    QFETCH(int64_t, z);
    QFETCH(QRectF, source);
    QFETCH(QColor, colour);
    TilePictures pictures(nullptr);
    for (const TileCode& c : cached)
      QVERIFY(decoded(pictures, c, ready(jpegTile(int(c.size.x), int(c.size.y)))));
    const auto stand = pictures.placeholder(tile);
    if (z == 0) {
      QVERIFY(!stand);
      return;
    }
    QVERIFY(stand);
    QCOMPARE(stand->z, z);
    QCOMPARE(stand->source, source);
    QVERIFY(isNear(stand->image.pixelColor(source.center().toPoint()), colour));
  }
};

QTEST_MAIN(TestTilePictures)
#include "tst_tile_pictures.moc"
