// The tiled layer and the preview loader against the real kestrova-server: tiles show the slide's
// own pixels, broken tiles let the preview show, an unfitted view draws no preview, and a turned
// view turns tiles and preview together.

#include "content_builder.h"
#include "server_harness.h"
#include "test_support.h"

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/records.h"
#include "core/river_bloc/river_streams.h"
#include "core/themes/theme.h"
#include "core/user/auth_credentials.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/base/tile_benchmark_hooks.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/base/tiles_repository.h"
#include "features/scene/tiles_view/multilayered_tiled_image.h"
#include "features/scene/tiles_view/tile_pictures.h"
#include "features/scene/tiles_view/tile_preview_loader.h"
#include "features/scene/tiles_view/tiled_layer.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(TiledLayer::FrameStats)

namespace {

constexpr int kWait = 20'000;
constexpr int64_t kHeight = 2000;
constexpr int64_t kWidth = 3000;

bool isNear(QColor a, QColor b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Like a pixel of `image` at (x, y) or next to it: a view that moves is drawn with the fast
// transform, which may pick the neighbouring pixel.
bool nearAround(QColor c, const QImage& image, int x, int y, int tolerance) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (isNear(c, image.pixelColor(x + dx, y + dy), tolerance)) return true;
  return false;
}

// A preview in two halves: red on top, blue below.
QImage twoHalves() {
  QImage image(300, 200, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, 300, 100, Qt::red);
  p.fillRect(0, 100, 300, 100, Qt::blue);
  return image;
}

struct Recorder : TileBenchmarkHooks {
  QSet<QString> requested;
  QSet<QString> shown;
  void tilesRequested(int tick, const QStringList& codes) override {
    if (tick == 5) requested.unite(QSet<QString>(codes.begin(), codes.end()));
  }
  void tileShown(int tick, const QString& code) override {
    if (tick == 5) shown.insert(code);
  }
};

}  // namespace

class TestTiledLayer : public QObject {
  Q_OBJECT

  // One slide surface: a layer over the theme's surface, with its own processor and pictures.
  struct Surface {
    Surface(const ServiceConnectionConfig& image, const AuthCredentials& credentials, QSize size)
        : processor(image, ImageQuality::hq), pictures(&processor) {
      processor.setCredentials(credentials);
      layer = new TiledLayer(processor, pictures);
      stack.addLayer(layer);
      stack.resize(size);
      stack.show();
    }
    ~Surface() { processor.dispose(); }
    QImage grab() { return stack.grab().toImage(); }
    bool settled() const {
      const TiledLayer::FrameStats& f = layer->lastFrame();
      return f.visible > 0 && f.sharp == f.visible;
    }

    TileProcessor processor;
    TilePictures pictures;
    MultilayeredTiledImage stack;
    TiledLayer* layer;
  };

  std::unique_ptr<Surface> surface(QSize size = {600, 400}) {
    return std::make_unique<Surface>(m_config->imageService(), m_credentials, size);
  }
  SceneDescriptor view(int imgId, double scale, double angle = 0) const {
    return SceneDescriptor(m_dataset, imgId, {kHeight, kWidth}, {0.5, 0.5}, scale, angle, 40);
  }

 private Q_SLOTS:
  void initTestCase() {
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->start());
    const ContentBuilder content(*m_server);
    m_dataset = content.dataset(QStringLiteral("Slides"));
    m_slide = content.image(m_dataset, {.name = QStringLiteral("slide"),
                                        .seed = 11,
                                        .width = int(kWidth),
                                        .height = int(kHeight)});
    // A slide whose file is not there: every tile of it is broken.
    m_missing =
        content.slideImage(m_dataset, QStringLiteral("missing"),
                           QStringLiteral("/nonexistent/missing.svs"), int(kWidth), int(kHeight));
    m_credentials.sid = QString::fromStdString(m_server->loginSid(m_server->createUser(0)));
    m_config =
        std::make_unique<ConnectionConfig>(QStringLiteral("localhost"), m_server->servicePorts());
    m_surface = KestrovaTheme::of(nullptr)->scheme.surface;
  }
  void cleanupTestCase() { m_server.reset(); }

  void tilesShowTheSlidesPixels() {
    auto s = surface();
    Recorder hooks;
    s->layer->setBenchmarkHooks(&hooks);
    s->layer->setBenchmarkTick(5);
    s->layer->setDescriptor(view(m_slide, 1.0));
    QTRY_VERIFY_WITH_TIMEOUT(s->settled(), kWait);

    const TiledLayer::FrameStats frame = s->layer->lastFrame();
    QCOMPARE(frame.z, 1);
    QVERIFY(frame.coverage > 0.99);
    QCOMPARE(frame.placeholders, 0);
    QVERIFY(!hooks.requested.isEmpty());
    QCOMPARE(hooks.shown, hooks.requested);

    const QImage grabbed = s->grab();
    const QList<ImageTile> tiles = s->processor.update(view(m_slide, 1.0), {400, 600});
    int differFromSurface = 0;
    for (const ImageTile& tile : tiles) {
      const QImage picture = s->pictures.picture(tile.code, tile.data->serial());
      QVERIFY(!picture.isNull());
      // A few points well inside the tile's visible part: at the level's own scale the picture is
      // drawn pixel for pixel.
      for (const QPoint& at : {QPoint(40, 40), QPoint(250, 130), QPoint(400, 300)}) {
        const QPoint onScreen = QPointF(tile.pos.x + at.x(), tile.pos.y + at.y()).toPoint();
        if (!grabbed.rect().adjusted(2, 2, -2, -2).contains(onScreen)) continue;
        if (at.x() >= picture.width() || at.y() >= picture.height()) continue;
        QCOMPARE(grabbed.pixelColor(onScreen), picture.pixelColor(at));
        if (!isNear(grabbed.pixelColor(onScreen), m_surface, 2)) ++differFromSurface;
      }
    }
    QVERIFY(differFromSurface > 0);
  }

  // The views next to a resting one are fetched and decoded ahead: a step of a whole view to the
  // side is sharp in its first frame.
  void nextFieldOfViewIsSharpAtOnce() {
    // 1 000 px wide: a step of a view goes past the ring of tiles fetched around the view.
    auto s = surface({1000, 400});
    QTRY_COMPARE_WITH_TIMEOUT(s->processor.repository().announcedWorkers(), 4, kWait);
    s->layer->setDescriptor(view(m_slide, 1.0));
    QTRY_VERIFY_WITH_TIMEOUT(s->settled(), kWait);
    // A whole view to the right.
    const SceneDescriptor next = view(m_slide, 1.0).copyWith(0.5 + 1000.0 / kWidth);
    const VisibleGrid grid = visibleTiles(next, {400, 1000}, s->processor.sizesPyramide(next));
    QVERIFY(!grid.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(grid.tiles.cbegin(), grid.tiles.cend(),
                    [&](const TilePlacement& p) { return s->pictures.contains(p.code); }),
        kWait);
    QSignalSpy frames(s->layer, &TiledLayer::framePainted);
    s->layer->setDescriptor(next);
    QVERIFY(frames.wait(kWait));
    const auto first = frames.first().at(0).value<TiledLayer::FrameStats>();
    QCOMPARE(first.visible, int(grid.tiles.size()));
    QCOMPARE(first.sharp, first.visible);
  }

  // Zoomed in, the tiles not decoded yet are drawn from the coarser ones already shown.
  void coarserTilesStandIn() {
    auto s = surface();
    s->layer->setDescriptor(view(m_slide, 0.25));
    QTRY_VERIFY_WITH_TIMEOUT(s->settled(), kWait);
    QCOMPARE(s->layer->lastFrame().z, 4);
    QSignalSpy frames(s->layer, &TiledLayer::framePainted);
    s->layer->setDescriptor(view(m_slide, 1.0));
    QVERIFY(frames.wait(kWait));
    const auto first = frames.first().at(0).value<TiledLayer::FrameStats>();
    QCOMPARE(first.z, 1);
    QCOMPARE(first.sharp, 0);
    QCOMPARE(first.placeholders, first.visible);
    // Then the level's own pictures replace them.
    QTRY_VERIFY_WITH_TIMEOUT(s->settled(), kWait);
    QCOMPARE(s->layer->lastFrame().placeholders, 0);
  }

  void brokenTilesShowThePreview() {
    auto s = surface();
    QImage preview(300, 200, QImage::Format_RGB32);
    preview.fill(Qt::magenta);
    s->layer->setPreview(preview);
    Recorder hooks;
    s->layer->setBenchmarkHooks(&hooks);
    s->layer->setBenchmarkTick(5);
    s->layer->setDescriptor(view(m_missing, 1.0));
    // Broken tiles settle (for a benchmark) without a picture, and the preview shows through.
    QTRY_VERIFY_WITH_TIMEOUT(!hooks.requested.isEmpty() && hooks.shown == hooks.requested, kWait);
    QCOMPARE(s->layer->lastFrame().sharp, 0);
    QCOMPARE(s->layer->lastFrame().coverage, 0.0);
    const QImage grabbed = s->grab();
    for (const QPoint& at : {QPoint(300, 200), QPoint(10, 10), QPoint(590, 390)})
      QVERIFY2(isNear(grabbed.pixelColor(at), Qt::magenta), qPrintable(QString::number(at.x())));
  }

  void unfittedViewDrawsNoPreview() {
    auto s = surface();
    QImage preview(300, 200, QImage::Format_RGB32);
    preview.fill(Qt::magenta);
    s->layer->setPreview(preview);
    s->layer->setDescriptor(view(m_slide, -1));
    QTRY_VERIFY_WITH_TIMEOUT(s->layer->lastFrame().frame > 0, kWait);
    const QImage grabbed = s->grab();
    QCOMPARE(s->layer->lastFrame().visible, 0);
    for (int y = 0; y < grabbed.height(); y += 37)
      for (int x = 0; x < grabbed.width(); x += 41)
        QVERIFY(isNear(grabbed.pixelColor(x, y), m_surface, 2));
  }

  void turnedViewTurnsPreviewAndTiles() {
    // The preview alone (the slide's tiles are broken): its top half ends up on the right.
    {
      auto s = surface({400, 400});
      s->layer->setPreview(twoHalves());
      s->layer->setDescriptor(view(m_missing, 0.1, 90));
      QTRY_VERIFY_WITH_TIMEOUT(s->layer->lastFrame().visible > 0, kWait);
      const QImage grabbed = s->grab();
      QVERIFY(isNear(grabbed.pixelColor(250, 200), Qt::red));
      QVERIFY(isNear(grabbed.pixelColor(150, 200), Qt::blue));
      QVERIFY(isNear(grabbed.pixelColor(50, 200), m_surface, 2));
    }
    // Tiles: the turned view is the upright one turned about the centre.
    auto upright = surface({400, 400});
    upright->layer->setDescriptor(view(m_slide, 1.0));
    QTRY_VERIFY_WITH_TIMEOUT(upright->settled(), kWait);
    auto turned = surface({400, 400});
    turned->layer->setDescriptor(view(m_slide, 1.0, 90));
    QTRY_VERIFY_WITH_TIMEOUT(turned->settled(), kWait);
    const QImage expected = upright->grab().transformed(QTransform().rotate(90));
    const QImage grabbed = turned->grab();
    QCOMPARE(grabbed.size(), expected.size());
    int compared = 0;
    for (int y = 20; y < 380; y += 23)
      for (int x = 20; x < 380; x += 29) {
        QVERIFY2(nearAround(grabbed.pixelColor(x, y), expected, x, y, 40),
                 qPrintable(QStringLiteral("at %1, %2").arg(x).arg(y)));
        ++compared;
      }
    QVERIFY(compared > 100);
  }

  void previewLoaderBringsTheLargePreview() {
    DataRepository repository(m_credentials, m_config->infoService());
    TilePreviewLoader loader;
    QSignalSpy loaded(&loader, &TilePreviewLoader::loaded);
    loader.load(repository, m_dataset, m_slide);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kWait);
    QCOMPARE(loaded.at(0).at(0).value<int64_t>(), int64_t(m_slide));
    const QImage preview = loaded.at(0).at(1).value<QImage>();
    QVERIFY(!preview.isNull());
    QCOMPARE(preview.format(), QImage::Format_RGB32);
    // The slide's proportions.
    QVERIFY(std::abs(double(preview.width()) / preview.height() - 1.5) < 0.05);
    repository.close();
  }

 private:
  std::unique_ptr<ServerHarness> m_server;
  std::unique_ptr<ConnectionConfig> m_config;
  AuthCredentials m_credentials;
  int m_dataset = 0;
  int m_slide = 0;
  int m_missing = 0;
  QColor m_surface;
};

QTEST_MAIN(TestTiledLayer)
#include "tst_tiled_layer.moc"
