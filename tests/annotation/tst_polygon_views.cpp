// The polygon layer of one scene drawn offscreen (polygons in image pixels through the view's one
// transform, only the selected space's, painted again only when something they show changes) and
// the polygon panel in the toolset panel.

#include "../scene_state/scene_world.h"

#include "core/widgets/toolset_button.h"
#include "features/annotation/space/anno_space_views.h"
#include "features/annotation/tools/polygon/polygon_layer.h"
#include "features/annotation/tools/polygon/polygon_panel.h"
#include "features/annotation/tools/polygon/polygon_tool_bloc.h"
#include "features/annotation/toolset/toolset_views.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "translations/localization.h"

#include <QComboBox>
#include <QImage>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

constexpr int kW = 400, kH = 300;

struct LayerRig {
  LayerRig() {
    world.spacesRepo->addMocks();
    world.annoSpaces->loadSpaces();
    presentation = world.presentation();
    layer = std::make_unique<PolygonLayer>(*world.annotationRepo, *world.annoSpaces, *presentation);
    layer->resize(kW, kH);
  }
  bool ready() {
    return waitUntil([&] { return world.annoSpaces->loaded() != nullptr; }, 5s) &&
           waitUntil([&] { return !presentation->state().visParams.isEmpty(); });
  }
  // An image of 4000 × 2000 (w × h) at `scale`; image (x, y) shows at
  // (200 + 4000·s·(x − pos.x), 150 + 2000·s·(y − pos.y)) when upright.
  void view(double scale, double angle = 0, DCoord pos = {0.5, 0.5}) {
    layer->setDescriptor(SceneDescriptor(3, 5, {2000, 4000}, pos, scale, angle, 40));
  }
  AnnoClass cls(int64_t space, int index) const {
    return world.spacesRepo->getSpaceById(space).classes[index];
  }
  // (x, y) pairs, as on the screen.
  std::shared_ptr<PolygonAnnotation> polygon(const AnnoClass& c, QList<QPointF> xy, bool closed) {
    QList<DCoord> points;
    for (const QPointF& p : xy) points.append(DCoord{p.y(), p.x()});
    if (closed) points.append(points.first());
    auto p = world.annotationRepo->createPolygon(c, 3, 5, points);
    p->closed = closed;
    world.annotationRepo->addAnnotation(p);
    return p;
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
  std::unique_ptr<PolygonLayer> layer;
};

// A triangle around the view's centre at scale 1: screen (160, 110), (240, 110), (200, 190).
const QList<QPointF> kTriangle{{0.49, 0.48}, {0.51, 0.48}, {0.50, 0.52}};

}  // namespace

class TestPolygonViews : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void closedPolygonsAreFilledOpenOnesOutlined_data() {
    QTest::addColumn<bool>("closed");
    QTest::newRow("open") << false;
    QTest::newRow("closed") << true;
  }
  void closedPolygonsAreFilledOpenOnesOutlined() {
    QFETCH(bool, closed);
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(1);
    rig.polygon(rig.cls(0, 1), kTriangle, closed);
    const QImage image = rig.render();
    // Inside: a quarter of the class colour when closed (half the class's 50 %), else nothing.
    const int inside = LayerRig::alphaAt(image, 200, 150);
    if (closed)
      QVERIFY2(std::abs(inside - 64) <= 2, qPrintable(QString::number(inside)));
    else
      QCOMPARE(inside, 0);
    // The outline between the first two vertices; the closing edge only when closed.
    QVERIFY(LayerRig::alphaAt(image, 200, 110) > 50);
    QCOMPARE(LayerRig::alphaAt(image, 180, 150) > 50, closed);
    // A vertex: the black rim and the coloured dot over it, well above the outline.
    QVERIFY(LayerRig::alphaAt(image, 160, 110) > 150);
    QCOMPARE(LayerRig::alphaAt(image, 120, 150), 0);
  }

  // A five-pointed star drawn in one path: its centre is wound twice and is filled.
  void aSelfCrossingPolygonFillsByWinding() {
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(1);
    QList<QPointF> star;
    for (int k = 0; k < 5; ++k) {
      const double a = -std::numbers::pi / 2 + (k * 2 % 5) * 2 * std::numbers::pi / 5;
      // 100 screen pixels around the centre: 0.025 of the width, 0.05 of the height.
      star.append({0.5 + 0.025 * std::cos(a), 0.5 + 0.05 * std::sin(a)});
    }
    rig.polygon(rig.cls(0, 2), star, true);
    QVERIFY(std::abs(LayerRig::alphaAt(rig.render(), 200, 150) - 64) <= 2);
  }

  void verticesFollowTheViewsTransform_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("upright") << 1.0 << 0.0 << QPoint(280, 150);
    QTest::newRow("half") << 0.5 << 0.0 << QPoint(240, 150);
    QTest::newRow("turned a quarter") << 1.0 << 90.0 << QPoint(200, 230);
  }
  void verticesFollowTheViewsTransform() {
    QFETCH(double, scale);
    QFETCH(double, angle);
    QFETCH(QPoint, at);
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(scale, angle);
    rig.polygon(rig.cls(0, 1), {{0.52, 0.5}}, false);
    const QImage image = rig.render();
    QVERIFY(LayerRig::alphaAt(image, at.x(), at.y()) > 150);
    QCOMPARE(LayerRig::alphaAt(image, 200, 150), 0);
  }

  void onlyTheSelectedSpacesShownClassesAreDrawn() {
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(1);
    rig.polygon(rig.cls(0, 1), kTriangle, true);
    QVERIFY(LayerRig::alphaAt(rig.render(), 200, 150) > 50);
    // Space 1 has a class 1 too, which is not space 0's class 1.
    rig.world.annoSpaces->selectSpace(1);
    QVERIFY(waitUntil([&] { return LayerRig::alphaAt(rig.render(), 200, 150) == 0; }));
    rig.world.annoSpaces->selectSpace(0);
    QVERIFY(waitUntil([&] { return LayerRig::alphaAt(rig.render(), 200, 150) > 50; }));
  }

  void thePictureIsPaintedAgainOnlyWhenWhatItShowsChanges() {
    LayerRig rig;
    QVERIFY(rig.ready());
    rig.view(1);
    for (int i = 0; i < 20; ++i) {
      const double y = 0.1 + i * 0.04;
      rig.polygon(rig.cls(0, 1 + i % 3), {{0.45, y}, {0.55, y}, {0.5, y + 0.03}}, i % 2 == 0);
    }
    const QImage first = rig.render();
    const int64_t renders = rig.layer->fullRenders();
    rig.render();
    QCOMPARE(rig.layer->fullRenders(), renders);
    // The lock of the tools changes the presentation, not what is drawn.
    rig.presentation->add<ToolsLockingButtonPressed>();
    QVERIFY(waitUntil([&] { return rig.presentation->state().toolsActive; }));
    rig.render();
    QCOMPARE(rig.layer->fullRenders(), renders);
    // A brush stroke on the same image is not a polygon.
    rig.world.annotationRepo->addAnnotation(rig.world.annotationRepo->createBrushAnnotation(
        {{0.5, 0.5}}, rig.cls(0, 1), 3, 5, StrokeType::brush, 10));
    rig.render();
    QCOMPARE(rig.layer->fullRenders(), renders);
    // A small pan (20 pixels up) moves the picture; a zoom paints it again.
    rig.view(1, 0, {0.51, 0.5});
    const QImage moved = rig.render();
    QCOMPARE(rig.layer->fullRenders(), renders);
    QVERIFY(LayerRig::alphaAt(first, 190, 150) > 50);
    QCOMPARE(moved.pixel(190, 130), first.pixel(190, 150));
    rig.view(0.9, 0, {0.51, 0.5});
    rig.render();
    QCOMPARE(rig.layer->fullRenders(), renders + 1);
    // Polygons added after those painted, and the last one growing, are painted over the rest
    // alone; a change of an earlier one paints all again. Each time the picture is the one a
    // fresh layer paints.
    const auto sameAsFresh = [&] {
      PolygonLayer fresh(*rig.world.annotationRepo, *rig.world.annoSpaces, *rig.presentation);
      fresh.resize(kW, kH);
      fresh.setDescriptor(rig.layer->descriptor());
      QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      fresh.render(&image);
      return image == rig.render();
    };
    const int64_t partial = rig.layer->partialRenders();
    rig.polygon(rig.cls(0, 2), kTriangle, true);
    auto growing = rig.polygon(rig.cls(0, 1), {{0.5, 0.45}}, false);
    QVERIFY(sameAsFresh());
    QCOMPARE(rig.layer->partialRenders(), partial + 1);
    for (int i = 1; i <= 3; ++i) {
      growing->points.append(DCoord{0.45 + i * 0.01, 0.5 + i * 0.005});
      rig.world.annotationRepo->addAnnotation(growing);
      QVERIFY(sameAsFresh());
    }
    QCOMPARE(rig.layer->partialRenders(), partial + 4);
    QCOMPARE(rig.layer->fullRenders(), renders + 1);
    const auto earlier = std::static_pointer_cast<PolygonAnnotation>(
        rig.world.annotationRepo->getImageAnnotations<PolygonAnnotation>(3, 5)[10]);
    earlier->points.append(DCoord{0.6, 0.6});
    rig.world.annotationRepo->addAnnotation(earlier);
    growing->points.append(DCoord{0.56, 0.55});
    rig.world.annotationRepo->addAnnotation(growing);
    QVERIFY(sameAsFresh());
    QCOMPARE(rig.layer->fullRenders(), renders + 2);
  }

  void thePolygonPanelSwitchesModesAndClass() {
    SceneWorld world;
    world.spacesRepo->addMocks();
    Localization localization(*world.store);
    localization.setLanguage(QStringLiteral("en"));
    KeyboardControllerBloc keyboard(*world.toolset);
    MultiSceneCubit msCubit(*world.annoSpaces, keyboard, world.river, *world.settings,
                            *world.toolset);
    msCubit.initialize();
    world.annoSpaces->loadSpaces();
    QVERIFY(waitUntil([&] { return world.annoSpaces->loaded() != nullptr; }, 5s));
    PolygonToolBloc& polygon = world.toolset->polygonToolBloc();
    {
      ToolsetPanel panel(*world.toolset, *world.annoSpaces, msCubit, localization);
      Q_EMIT panel.toolButtons()[2]->pressed();
      QVERIFY(waitUntil([&] { return panel.badge() != nullptr; }));
      QCOMPARE(panel.badge()->name(), QStringLiteral("Polyline"));
      auto* polygonPanel = qobject_cast<PolygonPanel*>(panel.toolPanel());
      QVERIFY(polygonPanel);
      QVERIFY(waitUntil([&] { return polygon.state().toolSelected; }));
      QVERIFY(polygonPanel->addButton()->isSelected());

      Q_EMIT polygonPanel->deleteButton()->pressed();
      QVERIFY(waitUntil([&] { return polygonPanel->deleteButton()->isSelected(); }));
      QCOMPARE(polygon.state().mode, PolygonMode::remove);
      QVERIFY(!polygonPanel->addButton()->isSelected());
      Q_EMIT polygonPanel->moveButton()->pressed();
      QVERIFY(waitUntil([&] { return polygon.state().mode == PolygonMode::move; }));
      QVERIFY(!polygon.state().startingNewPolygon);
      Q_EMIT polygonPanel->addButton()->pressed();
      QVERIFY(waitUntil([&] { return polygon.state().mode == PolygonMode::add; }));
      QVERIFY(polygon.state().startingNewPolygon);

      QComboBox* classes = polygonPanel->classSelector()->dropDown();
      Q_EMIT classes->activated(2);
      const AnnoClass chosen = world.spacesRepo->getSpaceById(0).classes[2];
      QVERIFY(waitUntil([&] { return polygon.state().selectedClass == chosen; }));
      QCOMPARE(classes->currentIndex(), 2);

      Q_EMIT panel.closeButton()->pressed();
      QVERIFY(waitUntil([&] { return panel.toolButtons().size() == 4; }));
      QVERIFY(waitUntil([&] { return !polygon.state().toolSelected; }));
    }
    msCubit.close();
    keyboard.close();
  }
};

QTEST_MAIN(TestPolygonViews)
#include "tst_polygon_views.moc"
