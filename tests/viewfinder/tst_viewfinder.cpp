// The overview map of a scene. Its holder keeps the map inside the scene area whatever it is
// dragged or resized by, at any turn of the image, and within its size limits; against the real
// kestrova-server the map is shown only where the setting and the layout allow it, a click on it
// centres the scene on the clicked point of the image (turned or not), dragging the rectangle
// moves the scene, and only a drag that begins on a handle resizes.

#include "../scene_views/scene_rig.h"
#include "content_builder.h"
#include "server_harness.h"
#include "test_support.h"

#include "core/river_bloc/river_streams.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/viewfinder/draggable_preview.h"
#include "features/scene/viewfinder/resize_button.h"
#include "features/scene/viewfinder/viewfinder_bloc.h"
#include "features/scene/viewfinder/viewfinder_pointer.h"
#include "features/scene/views/loaded_scene_view.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ProceduralImage;
using kestrova::testing::ServerHarness;

Q_DECLARE_METATYPE(Corner)

namespace {

constexpr int kWait = 20'000;
constexpr double kInf = std::numeric_limits<double>::infinity();
// The scene area of the holder tests: (height, width).
constexpr DCoord kArea{500, 800};

bool near(double a, double b, double tolerance = 1e-9) {
  return std::abs(a - b) < tolerance;
}
bool near(DCoord a, DCoord b, double tolerance = 1e-9) {
  return near(a.y, b.y, tolerance) && near(a.x, b.x, tolerance);
}

// A 2000 × 1000 (width × height) image turned by `angle`.
SceneDescriptor wideImage(double angle, int64_t imgId = 1) {
  return SceneDescriptor(1, imgId, {1000, 2000}, {0.5, 0.5}, 0.2, angle, 40);
}

// Whether the map box lies inside the area, 8 px from the top and left edges and `far` from the
// bottom and right ones.
bool inside(const ViewfinderState& s, DCoord area, double far) {
  if (!s.viewfinderSize) return false;
  const DCoord box = *s.viewfinderSize;
  const double e = 1e-9;
  return s.center.y - box.y / 2 >= ViewfinderBloc::kMargin - e &&
         s.center.x - box.x / 2 >= ViewfinderBloc::kMargin - e &&
         s.center.y + box.y / 2 <= area.y - far + e && s.center.x + box.x / 2 <= area.x - far + e;
}

// A holder that has seen `d` in an area of `area`.
struct Holder {
  explicit Holder(const SceneDescriptor& d, DCoord area = kArea) { enter(d, area); }

  // Adds the event and waits until the holder handled it.
  template <typename E, typename... Args>
  void send(Args&&... args) {
    bloc.add<E>(std::forward<Args>(args)...);
    QVERIFY(testing_support::waitUntil([this] { return !bloc.isBusy(); }, std::chrono::seconds(5)));
  }
  void enter(const SceneDescriptor& d, DCoord area = kArea) {
    send<DescriptorEnteredEvent>(d, area);
  }
  void drag(DCoord by) { send<ViewfinderDragEvent>(by); }
  void resize(Corner corner, DCoord by) { send<ViewfinderResizeEvent>(corner, by); }

  const ViewfinderState& state() const { return bloc.state(); }

  ViewfinderBloc bloc;
};

}  // namespace

class TestViewfinder : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->start());
    const ContentBuilder content(*m_server);
    const auto user = m_server->createUser(0, "viewer@kestrova.test");
    m_credentials.sid = QString::fromStdString(m_server->loginSid(user));
    m_dataset = content.dataset(QStringLiteral("Slides"));
    content.favourite(content.userId(user.email), m_dataset);
    ProceduralImage unscanned;
    unscanned.name = QStringLiteral("no magnification");
    unscanned.magnification = 0;
    unscanned.seed = 7;
    m_images = content.images(m_dataset, {ProceduralImage{QStringLiteral("slide"), 3}, unscanned});
  }

  void cleanupTestCase() { m_server.reset(); }

  // The map box is the turned image's bounding box with the longer side of the image at 120 px;
  // the picture keeps the image's own shape. An image without a side has no map.
  void mapSizesFollowTheImage_data() {
    QTest::addColumn<ICoord>("size");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("hasMap");
    QTest::addColumn<DCoord>("picture");
    QTest::addColumn<DCoord>("box");
    // (height, width)
    QTest::addRow("0°") << ICoord{50'000, 100'000} << 0.0 << true << DCoord{60, 120}
                        << DCoord{60, 120};
    QTest::addRow("90°") << ICoord{50'000, 100'000} << 90.0 << true << DCoord{60, 120}
                         << DCoord{120, 60};
    QTest::addRow("-90°, tall") << ICoord{3000, 1500} << -90.0 << true << DCoord{120, 60}
                                << DCoord{60, 120};
    QTest::addRow("no height") << ICoord{0, 1000} << 0.0 << false << DCoord{} << DCoord{};
    QTest::addRow("no sides") << ICoord{0, 0} << 90.0 << false << DCoord{} << DCoord{};
  }
  void mapSizesFollowTheImage() {
    QFETCH(ICoord, size);
    QFETCH(double, angle);
    QFETCH(bool, hasMap);
    QFETCH(DCoord, picture);
    QFETCH(DCoord, box);
    Holder h(SceneDescriptor(1, 1, size, {0.5, 0.5}, 0.1, angle, 0));
    QCOMPARE(h.state().viewfinderSize.has_value(), hasMap);
    QCOMPARE(h.state().previewSize.has_value(), hasMap);
    if (!hasMap) {
      // Dragging and resizing a map that is not there change nothing and stay finite.
      h.drag({1e9, -1e9});
      h.resize(Corner::downRight, {50, 50});
      QCOMPARE(h.state().sizeForScaling, ViewfinderState::kInitialSizeForScaling);
      QVERIFY(std::isfinite(h.state().center.x) && std::isfinite(h.state().center.y));
      return;
    }
    QVERIFY(near(*h.state().previewSize, picture, 1e-6));
    QVERIFY(near(*h.state().viewfinderSize, box, 1e-6));
    QVERIFY(inside(h.state(), kArea, ViewfinderBloc::kFarMargin));
  }

  // However far the map is dragged it stops 8 px from the top and left and 9.5 px from the
  // bottom and right; a movement that is not finite is ignored.
  void dragLimits_data() {
    QTest::addColumn<double>("angle");
    QTest::addColumn<DCoord>("by");
    QTest::addColumn<DCoord>("center");
    // The 2:1 image's box: (60, 120) at 0°, (120, 60) at 90°; the area is 500 × 800.
    QTest::addRow("0°, far down right") << 0.0 << DCoord{1e6, 1e6} << DCoord{460.5, 730.5};
    QTest::addRow("0°, far up left") << 0.0 << DCoord{-1e6, -1e6} << DCoord{38, 68};
    QTest::addRow("0°, up and right") << 0.0 << DCoord{-1e6, 1e6} << DCoord{38, 730.5};
    QTest::addRow("0°, a little") << 0.0 << DCoord{100, 200} << DCoord{160, 268};
    QTest::addRow("0°, not finite") << 0.0 << DCoord{kInf, 5} << DCoord{60, 68};
    QTest::addRow("90°, far down right") << 90.0 << DCoord{1e6, 1e6} << DCoord{430.5, 760.5};
    QTest::addRow("90°, far up left") << 90.0 << DCoord{-1e6, -1e6} << DCoord{68, 38};
    QTest::addRow("90°, down and left") << 90.0 << DCoord{1e6, -1e6} << DCoord{430.5, 38};
    QTest::addRow("90°, a little") << 90.0 << DCoord{100, 200} << DCoord{168, 260};
    QTest::addRow("90°, not finite") << 90.0 << DCoord{std::nan(""), 5} << DCoord{68, 60};
  }
  void dragLimits() {
    QFETCH(double, angle);
    QFETCH(DCoord, by);
    QFETCH(DCoord, center);
    Holder h(wideImage(angle));
    h.drag(by);
    QVERIFY2(near(h.state().center, center), qPrintable(h.state().center.toString()));
    QVERIFY(inside(h.state(), kArea, ViewfinderBloc::kFarDragMargin));
  }

  // A corner handle grows or shrinks the map along the image's longer side and keeps the opposite
  // corner in place; beyond 60 … 225 px for the image's longer side nothing changes; a corner at
  // the area's edge only shrinks; and a map grown against the edge is pushed back inside.
  void resizeLimits_data() {
    QTest::addColumn<double>("angle");
    QTest::addColumn<DCoord>("placeBy");  // a drag before the resize
    QTest::addColumn<Corner>("corner");
    QTest::addColumn<DCoord>("by");
    QTest::addColumn<double>("scaling");  // sizeForScaling after
    QTest::addColumn<DCoord>("center");   // after

    // 0°: box (60, 120), centre (60, 68) at first; dragged by (100, 200) to (160, 268).
    QTest::addRow("0°, grow down right") << 0.0 << DCoord{100, 200} << Corner::downRight
                                         << DCoord{30, 30} << 150.0 << DCoord{167.5, 283};
    QTest::addRow("0°, shrink up left") << 0.0 << DCoord{100, 200} << Corner::upLeft
                                        << DCoord{10, 10} << 110.0 << DCoord{162.5, 273};
    QTest::addRow("0°, across the diagonal") << 0.0 << DCoord{100, 200} << Corner::downRight
                                             << DCoord{-20, 40} << 130.0 << DCoord{162.5, 273};
    QTest::addRow("0°, to nothing") << 0.0 << DCoord{100, 200} << Corner::upLeft
                                    << DCoord{1000, 1000} << 120.0 << DCoord{160, 268};
    QTest::addRow("0°, too large") << 0.0 << DCoord{100, 200} << Corner::downRight
                                   << DCoord{1000, 1000} << 120.0 << DCoord{160, 268};
    QTest::addRow("0°, up left at the edge grows not")
        << 0.0 << DCoord{} << Corner::upLeft << DCoord{-30, -30} << 120.0 << DCoord{60, 68};
    QTest::addRow("0°, up left at the edge shrinks")
        << 0.0 << DCoord{} << Corner::upLeft << DCoord{30, 30} << 90.0 << DCoord{67.5, 83};
    QTest::addRow("0°, down right at the edge grows not")
        << 0.0 << DCoord{1e6, 1e6} << Corner::downRight << DCoord{30, 30} << 120.0
        << DCoord{460.5, 730.5};
    // 20 px short of the right edge: the half growth would put the box over it.
    QTest::addRow("0°, grown against the edge") << 0.0 << DCoord{100, 642.5} << Corner::downRight
                                                << DCoord{0, 60} << 150.0 << DCoord{167.5, 715.5};
    // 90°: box (120, 60), centre (68, 60) at first; dragged by (100, 200) to (168, 260).
    QTest::addRow("90°, grow down right") << 90.0 << DCoord{100, 200} << Corner::downRight
                                          << DCoord{30, 30} << 150.0 << DCoord{183, 267.5};
    QTest::addRow("90°, shrink up right") << 90.0 << DCoord{100, 200} << Corner::upRight
                                          << DCoord{20, -20} << 100.0 << DCoord{178, 255};
    QTest::addRow("90°, to nothing") << 90.0 << DCoord{100, 200} << Corner::downLeft
                                     << DCoord{-1000, 1000} << 120.0 << DCoord{168, 260};
    QTest::addRow("90°, too large") << 90.0 << DCoord{100, 200} << Corner::upLeft
                                    << DCoord{-1000, -1000} << 120.0 << DCoord{168, 260};
    QTest::addRow("90°, down left at the edge grows not")
        << 90.0 << DCoord{1e6, -1e6} << Corner::downLeft << DCoord{30, -30} << 120.0
        << DCoord{430.5, 38};
    QTest::addRow("90°, grown against the bottom")
        << 90.0 << DCoord{352.5, 200} << Corner::downRight << DCoord{60, 0} << 150.0
        << DCoord{415.5, 267.5};
  }
  void resizeLimits() {
    QFETCH(double, angle);
    QFETCH(DCoord, placeBy);
    QFETCH(Corner, corner);
    QFETCH(DCoord, by);
    QFETCH(double, scaling);
    QFETCH(DCoord, center);
    Holder h(wideImage(angle));
    if (placeBy != DCoord{}) h.drag(placeBy);
    h.resize(corner, by);
    QVERIFY2(near(h.state().sizeForScaling, scaling),
             qPrintable(QString::number(h.state().sizeForScaling)));
    QVERIFY2(near(h.state().center, center), qPrintable(h.state().center.toString()));
    const auto expected = ViewfinderBloc::sizesFor(wideImage(angle), scaling);
    QVERIFY(near(*h.state().viewfinderSize, expected->second));
    QVERIFY(inside(h.state(), kArea, ViewfinderBloc::kFarDragMargin));
  }

  // A change of view or area pulls the map back inside on both axes at once, against the box of
  // the new view: a map in the bottom-left corner of a turned image, after the area shrank and the
  // image turned back, is above the new bottom edge and right of the left one.
  void aChangedViewOrAreaKeepsTheMapInside() {
    Holder h(wideImage(90));
    h.drag({1e6, -1e6});
    QVERIFY(near(h.state().center, {430.5, 38}));
    const DCoord smaller{400, 800};
    h.enter(wideImage(0), smaller);
    QVERIFY2(near(h.state().center, {359, 68}), qPrintable(h.state().center.toString()));
    QVERIFY(inside(h.state(), smaller, ViewfinderBloc::kFarMargin));
    // The same view in a narrower area: only the centre moves.
    const DCoord narrower{400, 150};
    h.enter(wideImage(0), narrower);
    QVERIFY(near(h.state().center, {359, 68}));
    QVERIFY(inside(h.state(), narrower, ViewfinderBloc::kFarMargin));
    // The map keeps its size for the next image.
    h.enter(wideImage(0), smaller);
    h.resize(Corner::upRight, {-30, 0});
    const double scaling = h.state().sizeForScaling;
    QCOMPARE(scaling, 135.0);
    h.enter(wideImage(0, 2), smaller);
    QCOMPARE(h.state().sizeForScaling, scaling);
    QVERIFY(inside(h.state(), smaller, ViewfinderBloc::kFarMargin));
  }

  // The map is shown in a scene with room for it while the setting is on: switching the setting
  // off hides it at once and on shows it at once; a layout without room hides it.
  void shownWhereTheSettingAndTheLayoutAllow() {
    SceneRig rig(*m_server, m_credentials, {900, 600});
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    QTRY_VERIFY_WITH_TIMEOUT(rig.loaded()->viewfinder() && rig.loaded()->viewfinder()->isVisible(),
                             kWait);
    DraggablePreview* map = rig.loaded()->viewfinder();
    // The image's preview from the server replaces the placeholder.
    QTRY_VERIFY_WITH_TIMEOUT(map->hasPicture(), kWait);
    // In the top-left corner of the area, under the scale panel.
    const QRectF box = *map->boxInParent();
    QVERIFY(box.left() >= ViewfinderBloc::kMargin - 1e-9);
    QVERIFY(box.top() >= ViewfinderBloc::kMargin - 1e-9);
    QVERIFY(box.right() < rig.loaded()->area().width() / 2.0);

    rig.settings.settings->showViewfinder().setValue(false);
    QTRY_VERIFY_WITH_TIMEOUT(!map->isVisible(), kWait);
    rig.settings.settings->showViewfinder().setValue(true);
    QTRY_VERIFY_WITH_TIMEOUT(map->isVisible(), kWait);

    // Three scenes in a row of 900 px: 300 px each, too narrow.
    rig.changeLayout(SplitType::threeInRow);
    QTRY_VERIFY_WITH_TIMEOUT(rig.scenes().numberOfScenes() == 3, kWait);
    QCOMPARE(rig.scenes().viewfinderAvailable(), std::optional(false));
    QTRY_VERIFY_WITH_TIMEOUT(rig.loaded() && !rig.loaded()->viewfinderShown(), kWait);
    QVERIFY(!rig.loaded()->viewfinder() || !rig.loaded()->viewfinder()->isVisible());
    rig.changeLayout(SplitType::single);
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.loaded() && rig.loaded()->viewfinder() && rig.loaded()->viewfinder()->isVisible(),
        kWait);
  }

  // A click on the map puts the scene's centre on the clicked point of the image, turned or not,
  // also for an image without a magnification.
  void aClickCentresTheSceneThere_data() {
    QTest::addColumn<int>("image");
    QTest::addColumn<double>("angle");
    QTest::addColumn<DCoord>("clicked");  // in the turned image's box
    QTest::addColumn<DCoord>("pos");      // the image point (y, x) it shows
    QTest::addRow("0°") << 0 << 0.0 << DCoord{0.4, 0.7} << DCoord{0.4, 0.7};
    QTest::addRow("90°") << 0 << 90.0 << DCoord{0.4, 0.7} << DCoord{0.3, 0.4};
    QTest::addRow("-90°") << 0 << -90.0 << DCoord{0.4, 0.7} << DCoord{0.7, 0.6};
    QTest::addRow("180°") << 0 << 180.0 << DCoord{0.4, 0.7} << DCoord{0.6, 0.3};
    QTest::addRow("90°, no magnification") << 1 << 90.0 << DCoord{0.6, 0.35} << DCoord{0.65, 0.6};
  }
  void aClickCentresTheSceneThere() {
    QFETCH(int, image);
    QFETCH(double, angle);
    QFETCH(DCoord, clicked);
    QFETCH(DCoord, pos);
    SceneRig rig(*m_server, m_credentials, {900, 600});
    QVERIFY(rig.open(m_dataset, m_images[image], 0));
    SceneController& controller = rig.loaded()->controller();
    controller.setRotation(angle);
    controller.setScale(1);
    DraggablePreview* map = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (map = rig.loaded()->viewfinder()) && map->isVisible() && map->pointer().isVisible(),
        kWait);
    QTRY_VERIFY_WITH_TIMEOUT(near(*map->bloc().state().viewfinderSize,
                                  ViewfinderBloc::sizesFor(controller.descriptor(), 120)->second),
                             kWait);
    const DCoord box = *map->bloc().state().viewfinderSize;
    const QPointF inBox(DraggablePreview::kBorder + clicked.x * box.x,
                        DraggablePreview::kBorder + clicked.y * box.y);
    const QPointF at = map->mapTo(rig.loaded(), inBox - map->shift());
    rig.press(0, at);
    rig.release(0, at);
    // One pixel of the map is about 1/80 of the image.
    QTRY_VERIFY_WITH_TIMEOUT(near(controller.descriptor().pos, pos, 0.01), kWait);
    QVERIFY2(near(controller.descriptor().pos, pos, 0.01),
             qPrintable(controller.descriptor().pos.toString()));
    QCOMPARE(controller.descriptor().rotAngle, angle);
  }

  // Dragging the rectangle moves the scene by the share of the image it moved by on the map (and
  // the rectangle follows); dragging the map elsewhere moves the map, not the scene.
  void draggingTheRectangleMovesTheScene_data() {
    QTest::addColumn<double>("angle");
    QTest::addColumn<DCoord>("moved");  // the change of the image position for 20 px right
    // The 3000 × 2000 slide's picture is 80 px high: 20 px are a quarter of the image's height.
    QTest::addRow("0°") << 0.0 << DCoord{0, 0.25 * 2000 / 3000};
    QTest::addRow("90°") << 90.0 << DCoord{-0.25, 0};
  }
  void draggingTheRectangleMovesTheScene() {
    QFETCH(double, angle);
    QFETCH(DCoord, moved);
    SceneRig rig(*m_server, m_credentials, {900, 600});
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    SceneController& controller = rig.loaded()->controller();
    controller.setRotation(angle);
    controller.setScale(1);
    DraggablePreview* map = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (map = rig.loaded()->viewfinder()) && map->isVisible() && map->pointer().isVisible(),
        kWait);
    // The holder has seen the turned view.
    QTRY_VERIFY_WITH_TIMEOUT(near(*map->bloc().state().viewfinderSize,
                                  ViewfinderBloc::sizesFor(controller.descriptor(), 120)->second),
                             kWait);
    const DCoord before = controller.descriptor().pos;
    const QRect rect = map->pointer().geometry();
    const QPointF from = map->mapTo(rig.loaded(), QPointF(rect.center()));
    rig.press(0, from);
    rig.moveTo(0, from + QPointF(12, 0));
    rig.moveTo(0, from + QPointF(20, 0));
    rig.release(0, from + QPointF(20, 0));
    const DCoord expected{before.y + moved.y, before.x + moved.x};
    QTRY_VERIFY_WITH_TIMEOUT(near(controller.descriptor().pos, expected, 1e-6), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::abs(map->pointer().geometry().center().x() - (rect.center().x() + 20)) <= 1, kWait);

    // The map itself, from a point beside the rectangle and the handles.
    const DCoord sceneAt = controller.descriptor().pos;
    const DCoord centre = map->bloc().state().center;
    const QPointF beside = map->mapTo(rig.loaded(), QPointF(map->width() / 2.0, 17));
    QVERIFY(!map->pointer().geometry().contains(QPoint(map->width() / 2, 17)));
    rig.press(0, beside);
    rig.moveTo(0, beside + QPointF(30, 40));
    rig.moveTo(0, beside + QPointF(60, 80));
    rig.release(0, beside + QPointF(60, 80));
    QTRY_VERIFY_WITH_TIMEOUT(near(map->bloc().state().center, {centre.y + 80, centre.x + 60}),
                             kWait);
    QCOMPARE(controller.descriptor().pos, sceneAt);
  }

  // A drag that begins on a handle resizes, and the pointer there takes the resize shape; a drag
  // that begins on the map and passes over a handle moves the map without resizing it.
  void onlyADragFromAHandleResizes() {
    SceneRig rig(*m_server, m_credentials, {900, 600});
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    DraggablePreview* map = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((map = rig.loaded()->viewfinder()) && map->isVisible(), kWait);
    ViewfinderBloc& bloc = map->bloc();
    // Away from the edges, so that every corner may grow.
    bloc.add<ViewfinderDragEvent>(DCoord{100, 150});
    QTRY_VERIFY_WITH_TIMEOUT(!bloc.isBusy(), kWait);
    const double scaling = bloc.state().sizeForScaling;

    ResizeButton& handle = map->handle(Corner::downRight);
    const QPointF onHandle = handle.mapTo(rig.loaded(), QPointF(7, 7));
    rig.moveTo(0, onHandle);
    QTRY_VERIFY_WITH_TIMEOUT(rig.cursorKinds.contains(QStringLiteral("resizeUpLeftDownRight")),
                             kWait);
    QCOMPARE(bloc.state().sizeForScaling, scaling);  // hovering resizes nothing
    rig.press(0, onHandle);
    rig.moveTo(0, onHandle + QPointF(15, 15));
    rig.moveTo(0, onHandle + QPointF(30, 30));
    rig.release(0, onHandle + QPointF(30, 30));
    QTRY_VERIFY_WITH_TIMEOUT(!bloc.isBusy() && bloc.state().sizeForScaling > scaling, kWait);
    const double grown = bloc.state().sizeForScaling;
    QVERIFY(grown <= ViewfinderBloc::kMaxSizeForScaling);

    // From the map's middle across the up-left handle and beyond.
    const DCoord centre = bloc.state().center;
    const QPointF middle = map->mapTo(rig.loaded(), QPointF(map->width() / 2.0, map->height() - 5));
    const QPointF upLeft = map->handle(Corner::upLeft).mapTo(rig.loaded(), QPointF(7, 7));
    rig.press(0, middle);
    rig.moveTo(0, upLeft);
    rig.moveTo(0, upLeft + QPointF(-5, -5));
    rig.release(0, upLeft + QPointF(-5, -5));
    QTRY_VERIFY_WITH_TIMEOUT(!bloc.isBusy() && bloc.state().center != centre, kWait);
    QCOMPARE(bloc.state().sizeForScaling, grown);
    QVERIFY(inside(bloc.state(), rig.viewport(), ViewfinderBloc::kFarDragMargin));
  }

  // The scene closes in the middle of a drag of the rectangle: the rest of the drag goes nowhere,
  // a drag or click still queued for the scene's controller finds it gone, nothing breaks, and the
  // map comes back with the next image.
  void theSceneClosesMidDrag() {
    SceneRig rig(*m_server, m_credentials, {900, 600});
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    rig.loaded()->controller().setScale(1);
    DraggablePreview* map = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (map = rig.loaded()->viewfinder()) && map->isVisible() && map->pointer().isVisible(),
        kWait);
    ViewfinderBloc& bloc = map->bloc();
    const QPointF from = map->mapTo(rig.loaded(), QPointF(map->pointer().geometry().center()));
    const QPoint inWindow = rig.inWindow(0, from);
    rig.press(0, from);
    rig.moveTo(0, from + QPointF(15, 0));
    rig.river.sink<MultiSceneEvent>().add<SceneClosedEvent>(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.loaded(), kWait);
    QTest::mouseMove(rig.view->windowHandle(), inWindow + QPoint(40, 0));
    QTest::mouseRelease(rig.view->windowHandle(), Qt::LeftButton, {}, inWindow + QPoint(40, 0));
    // A controller that goes away while its drag and click wait in the queue.
    auto* gone = new SceneController(SceneDescriptor(1, 1, {2000, 3000}, {0.5, 0.5}, -1, 0, 0),
                                     nullptr, rig.river);
    gone->updateViewSize({500, 500});
    bloc.add<ViewfinderPointerDragEvent>(DCoord{0.1, 0.1}, gone);
    bloc.add<ViewfinderTapEvent>(DCoord{0.2, 0.2}, gone);
    delete gone;
    QTRY_VERIFY_WITH_TIMEOUT(!bloc.isBusy(), kWait);

    QVERIFY(rig.open(m_dataset, m_images[1], 0));
    QTRY_VERIFY_WITH_TIMEOUT(rig.loaded()->viewfinder() && rig.loaded()->viewfinder()->isVisible(),
                             kWait);
    const SceneDescriptor d = rig.descriptor();
    QVERIFY(std::isfinite(d.pos.x) && std::isfinite(d.pos.y) && d.scale > 0);
    QVERIFY(inside(bloc.state(), rig.viewport(), ViewfinderBloc::kFarMargin));
  }

 private:
  std::unique_ptr<ServerHarness> m_server;
  AuthCredentials m_credentials;
  int m_dataset = 0;
  QList<int> m_images;
};

QTEST_MAIN(TestViewfinder)
#include "tst_viewfinder.moc"
