// The brush layer of one scene, drawn offscreen: strokes in image pixels through the view's one
// transform, each class in its own layer (an eraser clears only its class), only the selected
// space's classes, and a growing stroke painted segment by segment.

#include "../scene_state/scene_world.h"

#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/tools/brush/brush_layer.h"

#include <QImage>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

constexpr int kW = 400, kH = 300;

struct LayerRig {
  LayerRig() {
    world.spacesRepo->addMocks();
    world.annoSpaces->loadSpaces();
    presentation = world.presentation();
    layer = std::make_unique<BrushLayer>(*world.annotationRepo, *world.annoSpaces, *presentation);
    layer->resize(kW, kH);
  }
  bool ready() {
    return waitUntil([&] { return world.annoSpaces->loaded() != nullptr; }, 5s) &&
           waitUntil([&] { return !presentation->state().visParams.isEmpty(); });
  }
  // An image of 4000 × 2000 (w × h) centred, upright, at `scale`.
  void view(double scale, double angle = 0, DCoord pos = {0.5, 0.5}) {
    layer->setDescriptor(SceneDescriptor(3, 5, {2000, 4000}, pos, scale, angle, 40));
  }
  AnnoClass cls(int64_t space, int index) const {
    return world.spacesRepo->getSpaceById(space).classes[index];
  }
  std::shared_ptr<BrushAnnotation> stroke(const AnnoClass& c, QList<QPointF> points, double width,
                                          StrokeType type = StrokeType::brush) {
    auto s = world.annotationRepo->createBrushAnnotation(std::move(points), c, 3, 5, type, width);
    world.annotationRepo->addAnnotation(s);
    return s;
  }
  QImage render() const {
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    layer->render(&image);
    return image;
  }
  static int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

  SceneWorld world;
  std::unique_ptr<PresentationBloc> presentation;
  std::unique_ptr<BrushLayer> layer;
};

}  // namespace

class TestBrushLayer : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A horizontal stroke through the view's centre, 40 image pixels wide: on screen half its width
  // is 20 × scale either side of the line, turned with the view.
  void strokesAreAsWideAsTheirWidthTimesTheScale_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::newRow("0.5 upright") << 0.5 << 0.0;
    QTest::newRow("2 upright") << 2.0 << 0.0;
    QTest::newRow("1 turned a quarter") << 1.0 << 90.0;
  }
  void strokesAreAsWideAsTheirWidthTimesTheScale() {
    QFETCH(double, scale);
    QFETCH(double, angle);
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(scale, angle);
    rig.stroke(rig.cls(0, 1), {{0.45, 0.5}, {0.55, 0.5}}, 40);
    const QImage image = rig.render();
    const double half = 20 * scale;
    const bool turned = angle != 0;
    const auto at = [&](double off) {
      return turned ? LayerRig::alphaAt(image, kW / 2 + int(std::lround(off)), kH / 2)
                    : LayerRig::alphaAt(image, kW / 2, kH / 2 + int(std::lround(off)));
    };
    QVERIFY(at(0) > 100);
    QVERIFY(at(half - 2) > 100);
    QCOMPARE(at(half + 3), 0);
    // Drawn at the class's 50 % opacity.
    QVERIFY(std::abs(at(0) - 128) <= 2);
  }

  void anEraserClearsOnlyItsOwnClass() {
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(1);
    const AnnoClass gland = rig.cls(0, 1), debris = rig.cls(0, 4);
    rig.stroke(debris, {{0.5, 0.45}, {0.5, 0.55}}, 30);
    rig.stroke(gland, {{0.45, 0.5}, {0.55, 0.5}}, 30);
    QImage image = rig.render();
    const QRgb both = image.pixel(kW / 2, kH / 2);
    rig.stroke(gland, {{0.45, 0.5}, {0.55, 0.5}}, 60, StrokeType::eraser);
    image = rig.render();
    // The gland paint is gone from the crossing, the debris beneath it stays, alone.
    const QRgb debrisOnly = image.pixel(kW / 2, kH / 2);
    QVERIFY(qAlpha(debrisOnly) > 100);
    QVERIFY(debrisOnly != both);
    QCOMPARE(LayerRig::alphaAt(image, kW / 2 + 80, kH / 2), 0);  // gland only there: erased
    // A gland stroke after the eraser paints over the erased place again.
    rig.stroke(gland, {{0.45, 0.5}, {0.55, 0.5}}, 30);
    QCOMPARE(rig.render().pixel(kW / 2, kH / 2), both);
  }

  void onlyTheSelectedSpacesStrokesAreDrawn() {
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(1);
    rig.stroke(rig.cls(0, 1), {{0.45, 0.5}, {0.55, 0.5}}, 30);
    QVERIFY(LayerRig::alphaAt(rig.render(), kW / 2, kH / 2) > 100);
    // Space 1 has a class 1 too, which is not space 0's class 1.
    rig.world.annoSpaces->selectSpace(1);
    QVERIFY(waitUntil([&] { return LayerRig::alphaAt(rig.render(), kW / 2, kH / 2) == 0; }));
    rig.world.annoSpaces->selectSpace(0);
    QVERIFY(waitUntil([&] { return LayerRig::alphaAt(rig.render(), kW / 2, kH / 2) > 100; }));
  }

  void aGrowingStrokeIsPaintedSegmentBySegment() {
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(1);
    for (int i = 0; i < 5; ++i)
      rig.stroke(rig.cls(0, 2), {{0.1, 0.1 + i * 0.1}, {0.9, 0.1 + i * 0.1}}, 10);
    rig.render();
    const int64_t full = rig.layer->fullRenders();
    const int64_t segments = rig.layer->segmentRenders();
    auto growing = rig.stroke(rig.cls(0, 2), {{0.5, 0.52}}, 10);
    for (int i = 1; i <= 20; ++i) {
      growing->points.append({0.5 + i * 0.001, 0.52});
      rig.world.annotationRepo->addAnnotation(growing);
    }
    rig.world.annotationRepo->addAnnotation(growing->finish());
    const QImage grown = rig.render();
    QCOMPARE(rig.layer->fullRenders(), full);
    QCOMPARE(rig.layer->segmentRenders() - segments, 21);
    // Image (0.51, 0.52) is 40 pixels right of and below the view's centre.
    QVERIFY(LayerRig::alphaAt(grown, kW / 2 + 40, kH / 2 + 40) > 100);
    // Painting again without a change renders nothing; a new view renders the class again.
    rig.render();
    QCOMPARE(rig.layer->fullRenders(), full);
    // A small pan only moves the picture, and one beyond the layers' reach leaves the painting
    // to a worker.
    const QImage before = rig.render();
    rig.view(1, 0, {0.51, 0.5});
    QCOMPARE(rig.layer->fullRenders(), full);
    const QImage moved = rig.render();
    QCOMPARE(moved.pixel(kW / 2, kH / 2 - 20), before.pixel(kW / 2, kH / 2));
    rig.view(1, 0, {0.6, 0.5});
    QCOMPARE(rig.layer->fullRenders(), full);
    // Changing an earlier stroke paints its class again, here and now.
    rig.world.annotationRepo->deleteAnnotation(1);
    QCOMPARE(rig.layer->fullRenders(), full + 1);
  }

  // A pan past half the layers' reach has them painted again on a worker, keeping what they show
  // and painting the strips left bare. Whatever happens meanwhile — a stroke added, a zoom — the
  // picture ends as a layer painted whole for the same view shows it.
  void aPanPastHalfTheReachIsPaintedAhead_data() {
    QTest::addColumn<DCoord>("pos");
    QTest::addColumn<int>("meanwhile");
    // 60 px right (past half the reach of 100, within it); 60 px right and down; 400 px right
    // (past the reach: all painted anew).
    const QList<DCoord> moves{{0.5, 0.515}, {0.53, 0.515}, {0.5, 0.6}};
    const char* names[] = {"right", "right and down", "far right"};
    for (int i = 0; i < 3; ++i) {
      QTest::addRow("%s", names[i]) << moves[i] << 0;
      QTest::addRow("%s, a stroke added meanwhile", names[i]) << moves[i] << 1;
      QTest::addRow("%s, zoomed meanwhile", names[i]) << moves[i] << 2;
    }
  }
  void aPanPastHalfTheReachIsPaintedAhead() {
    QFETCH(DCoord, pos);
    QFETCH(int, meanwhile);
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(1);
    // A grid of strokes in two classes, an eraser across them, so that a strip painted in the
    // wrong place or order shows.
    for (int i = 0; i < 12; ++i) {
      const double at = 0.4 + i * 0.02;
      rig.stroke(rig.cls(0, 1 + i % 2), {{at, 0.3}, {at, 0.7}}, 12);
      rig.stroke(rig.cls(0, 2 - i % 2), {{0.3, at}, {0.7, at}}, 12);
    }
    rig.stroke(rig.cls(0, 1), {{0.35, 0.35}, {0.65, 0.65}}, 30, StrokeType::eraser);
    rig.render();
    const int64_t full = rig.layer->fullRenders();
    const int64_t ahead = rig.layer->aheadRenders();
    DCoord end = pos;
    double scale = 1;
    rig.view(1, 0, pos);
    QCOMPARE(rig.layer->fullRenders(), full);
    QCOMPARE(rig.layer->aheadRenders(), ahead + 1);
    QVERIFY(rig.layer->rendersAhead());
    if (meanwhile == 1) rig.stroke(rig.cls(0, 2), {{0.45, 0.45}, {0.55, 0.6}}, 20);
    if (meanwhile == 2) {
      scale = 1.5;
      rig.view(scale, 0, end);
    }
    QVERIFY(waitUntil([&] { return !rig.layer->rendersAhead(); }));
    const QImage shown = rig.render();

    BrushLayer whole(*rig.world.annotationRepo, *rig.world.annoSpaces, *rig.presentation);
    whole.resize(kW, kH);
    whole.setDescriptor(SceneDescriptor(3, 5, {2000, 4000}, end, scale, 0, 40));
    QImage expected(kW, kH, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    whole.render(&expected);
    int differing = 0, painted = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (qAlpha(expected.pixel(x, y)) > 0) ++painted;
        if (std::abs(qAlpha(shown.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 16) ++differing;
      }
    }
    QVERIFY(painted > 1000);
    QCOMPARE(differing, 0);
  }
};

QTEST_MAIN(TestBrushLayer)
#include "tst_brush_layer.moc"
