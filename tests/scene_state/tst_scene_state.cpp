// One scene's state without widgets: the live view's controller (fit, clamping, zoom, rotation,
// panning in every orientation, bad input), the scene's holder (its own index only, remembered
// views, held back while the connection is lost) and the presentation (tools lock, lock flash).
// Image records are made from wire messages; nothing here asks a server.

#include "scene_world.h"

#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_events.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/base/tile_geometry.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"

#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

using namespace std::chrono_literals;

// Tests the rules of a view in three layers. The controller is driven directly with no holder
// behind it, and its descriptor can be read right after each call, while its event on the river
// arrives later and is waited for. The scene holder and the presentation are driven by events in a
// SceneWorld, so their state is waited for as well. Where nothing is supposed to happen, a test
// lets the event loop run for a short time and then looks again.
Q_DECLARE_METATYPE(AppMode)
Q_DECLARE_METATYPE(ToolType)

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Scale -1 marks a view that has not been fitted yet; the first usable view size replaces it with
// the fit.
SceneDescriptor opened(int64_t height, int64_t width, double mag = 20) {
  return SceneDescriptor(1, 1, {height, width}, {0.5, 0.5}, -1, 0, mag);
}

// Does not ask for a positive scale, so callers that need one check it separately.
bool finite(const SceneDescriptor& d) {
  return std::isfinite(d.pos.x) && std::isfinite(d.pos.y) && std::isfinite(d.scale) &&
         std::isfinite(d.rotAngle);
}

// Counts what the controller publishes on the bus.
struct ModifiedCounter {
  // The subscription is declared after the count, so the count is set before the first event can
  // come, and listening ends before the count is gone.
  explicit ModifiedCounter(RiverStreams& river)
      : subscription(river.stream<SceneEvent>().listen([this](const auto& e) {
          // All scene events travel on one stream, so the other kinds have to be filtered out
          // here.
          if (dynamic_cast<const SceneModifiedEvent*>(e.get())) ++count;
        })) {}
  int count = 0;
  RiverSubscription subscription;
};

}  // namespace

class TestSceneState : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // ---- the controller ------------------------------------------------------------------------

  void aNewImageOpensFittedAndCentred() {
    RiverStreams river;
    ModifiedCounter modified(river);
    SceneController controller(opened(50'000, 100'000), nullptr, river);
    // Before a view size is known there is nothing to fit to, and the smallest scale is 0.
    QCOMPARE(controller.minScale(), 0.0);
    controller.updateViewSize({1000, 1000});
    // The whole image must be visible, so the smaller ratio wins: 1000 / 50,000 = 0.02 for the
    // height, 1000 / 100,000 = 0.01 for the width.
    QCOMPARE(controller.minScale(), 0.01);
    QCOMPARE(controller.descriptor().scale, 0.01);
    QCOMPARE(controller.descriptor().pos, (DCoord{0.5, 0.5}));
    QTRY_COMPARE(modified.count, 1);
  }

  void zoomingStopsAtOnePixelPerPixel() {
    RiverStreams river;
    SceneController controller(opened(50'000, 100'000), nullptr, river);
    controller.updateViewSize({1000, 1000});
    controller.setScale(1);
    const SceneDescriptor atOne = controller.descriptor();
    QCOMPARE(atOne.scale, 1.0);

    ModifiedCounter modified(river);
    int unchanged = 0;
    // The callback is run when a zoom cannot change the scale: a step in from 1 would go past the
    // limit, is held at 1, and leaves the descriptor equal to the old one.
    controller.rescale(1, 1, [&] { ++unchanged; });
    QCOMPARE(unchanged, 1);
    QCOMPARE(controller.descriptor(), atOne);
    // And out again: one step of 10 %.
    controller.rescale(-1, 1, [&] { ++unchanged; });
    QCOMPARE(unchanged, 1);
    QCOMPARE(controller.descriptor().scale, 0.9);
    // Of the two zooms only the one outwards changed the view, hence one event.
    QTRY_COMPARE(modified.count, 1);
  }

  // A full turn is added or taken off once the sum leaves the half turn: 170 + 30 = 200 becomes
  // 200 - 360 = -160. Exactly 180 is still inside and keeps its sign.
  void rotationStaysWithinAHalfTurn_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("by");
    QTest::addColumn<double>("expected");
    QTest::newRow("170 + 30") << 170.0 << 30.0 << -160.0;
    QTest::newRow("-170 - 30") << -170.0 << -30.0 << 160.0;
    QTest::newRow("90 + 90") << 90.0 << 90.0 << 180.0;
    QTest::newRow("0 - 45") << 0.0 << -45.0 << -45.0;
  }
  void rotationStaysWithinAHalfTurn() {
    QFETCH(double, start);
    QFETCH(double, by);
    QFETCH(double, expected);
    RiverStreams river;
    SceneController controller(opened(4000, 6000), nullptr, river);
    controller.updateViewSize({1000, 1000});
    controller.setRotation(start);
    controller.rotate(by);
    QCOMPARE(controller.descriptor().rotAngle, expected);
  }

  // A drag of (dx, dy) screen pixels, handed over as the mouse controller does, keeps the grabbed
  // image point under the pointer in every orientation.
  void aDragKeepsTheGrabbedPointUnderThePointer_data() {
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    // Quarter turns swap or flip the axes, so a wrong sign shows up there; at 30 degrees both axes
    // take part in each move, which also catches a wrong mix of the two.
    for (double angle : {0.0, 90.0, 180.0, -90.0, 30.0}) {
      QTest::addRow("%g deg, right", angle) << angle << 40.0 << 0.0;
      QTest::addRow("%g deg, down", angle) << angle << 0.0 << 25.0;
      QTest::addRow("%g deg, up left", angle) << angle << -30.0 << -50.0;
    }
  }
  void aDragKeepsTheGrabbedPointUnderThePointer() {
    QFETCH(double, angle);
    QFETCH(double, dx);
    QFETCH(double, dy);
    RiverStreams river;
    const DCoord view{800, 1200};
    SceneController controller(opened(40'000, 60'000), nullptr, river);
    // 800 / 40,000 and 1200 / 60,000 both give a fit of 0.02, well under the scale of 0.25 set
    // below, so that scale is not clamped.
    controller.updateViewSize(view);
    controller.setRotation(angle);
    controller.setScale(0.25);
    const SceneDescriptor before = controller.descriptor();
    QCOMPARE(before.scale, 0.25);

    // Away from the view's centre, which is at x 600, y 400. A point in the centre would not move
    // under rotation and would prove less.
    const double px = 300, py = 500;
    const std::optional<DCoord> grabbed = viewToImage(before, view, px, py);
    QVERIFY(grabbed);
    const double h = double(before.size.y);
    // Turns screen pixels into image pixels through the scale, then into fractions of the image
    // height, which is the unit for both axes. The sign is reversed because dragging the image
    // right moves the view's centre left. With dx = 40: -40 / 0.25 / 40,000 = -0.004.
    controller.move(-dx / before.scale / h, -dy / before.scale / h);
    const SceneDescriptor after = controller.descriptor();
    // Makes sure the move was carried out at all before the points are compared.
    QVERIFY(after.pos != before.pos);
    const std::optional<DCoord> under = viewToImage(after, view, px + dx, py + dy);
    QVERIFY(under);
    // In image pixels: well under one.
    QVERIFY2(std::abs((under->y - grabbed->y) * h) < 1e-6 &&
                 std::abs((under->x - grabbed->x) * double(before.size.x)) < 1e-6,
             qPrintable(QStringLiteral("grabbed %1, now under the pointer %2")
                            .arg(grabbed->toString(), under->toString())));
  }

  // k = 1 at scale 0 and A at scale 1: the step of the same move shrinks towards A as the view
  // approaches one pixel per pixel.
  void adaptiveSpeedSlowsTowardsFullResolution_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("k");
    const double a = 0.3;
    // The huge side is needed to get near scale 0: its fit is 1000 / 10,000,000 = 1e-4, so 2e-4 is
    // allowed, while an image of side 4000 cannot go below 0.25. The exact factor is about 0.9999,
    // close enough to 1 for the tolerance below.
    QTest::newRow("near 0") << 10'000'000 << 2e-4 << 1.0;
    // Worked out: (e^0.5 - 1) / (e - 1) is about 0.378, so k is 0.622 × 0.7 + 0.3, about 0.736.
    QTest::newRow("0.5") << 4000 << 0.5
                         << (1 - (std::exp(0.5) - 1) / (std::numbers::e - 1)) * (1 - a) + a;
    QTest::newRow("1") << 4000 << 1.0 << a;
  }
  void adaptiveSpeedSlowsTowardsFullResolution() {
    QFETCH(int, side);
    QFETCH(double, scale);
    QFETCH(double, k);
    RiverStreams river;
    // A square image, so that a fraction of the height is the same fraction of the width and both
    // axes can be held to one k.
    SceneController controller(opened(side, side), nullptr, river);
    controller.updateViewSize({1000, 1000});
    controller.setScale(scale);
    QCOMPARE(controller.descriptor().scale, scale);
    const double step = 0.01;
    // The third argument is A. The position starts at 0.5, so the distance moved divided by the
    // step is the factor that was applied.
    controller.move(step, step, 0.3);
    QVERIFY(std::abs((controller.descriptor().pos.x - 0.5) / step - k) < 1e-3);
    QVERIFY(std::abs((controller.descriptor().pos.y - 0.5) / step - k) < 1e-3);
  }

  void badInputKeepsTheViewFiniteAndPositive_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("mag");
    QTest::addColumn<double>("direction");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("scale");
    // Magnification plays no part in the view.
    QTest::newRow("magnification 0") << 50'000 << 100'000 << 0.0 << 0.0 << 1.0 << 0.01;
    // Fit scale above 1: the largest scale wins, the image stays at one pixel per pixel.
    QTest::newRow("image smaller than the view") << 200 << 300 << 20.0 << 0.0 << 1.0 << 1.0;
    QTest::newRow("zoom out by infinity") << 50'000 << 100'000 << 20.0 << -1.0 << kInf << 0.01;
    // A step that is not finite is dropped, not clamped: clamping would have sent this one to the
    // largest scale, 1.
    QTest::newRow("zoom in by infinity") << 50'000 << 100'000 << 20.0 << 1.0 << kInf << 0.01;
    QTest::newRow("zoom by NaN") << 50'000 << 100'000 << 20.0 << kNaN << 1.0 << 0.01;
    // A factor below 0 asks for a negative scale: clamped to the fit.
    QTest::newRow("zoom out past 0") << 50'000 << 100'000 << 20.0 << -1.0 << 20.0 << 0.01;
  }
  void badInputKeepsTheViewFiniteAndPositive() {
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(double, mag);
    QFETCH(double, direction);
    QFETCH(double, speed);
    QFETCH(double, scale);
    RiverStreams river;
    SceneController controller(opened(height, width, mag), nullptr, river);
    controller.updateViewSize({1000, 1000});
    // Rows with direction 0 and speed 1 stand for no zoom at all and test only how the image
    // opens.
    if (direction != 0 || speed != 1) controller.rescale(direction, speed);
    const SceneDescriptor& d = controller.descriptor();
    QVERIFY2(finite(d), qPrintable(d.toString()));
    QVERIFY(d.scale > 0);
    QCOMPARE(d.scale, scale);
    // A zoom without an anchor, refused or clamped, must not shift the centre either.
    QCOMPARE(d.pos, (DCoord{0.5, 0.5}));
  }

  // A view without area is no view: nothing changes until a usable size arrives.
  void aViewWithoutAreaChangesNothing() {
    RiverStreams river;
    ModifiedCounter modified(river);
    SceneController controller(opened(50'000, 100'000), nullptr, river);
    // Covers each way a size can be unusable: both sides zero, one side zero, negative, not a
    // number, infinite.
    for (const DCoord size :
         {DCoord{0, 0}, DCoord{0, 1000}, DCoord{1000, -5}, DCoord{kNaN, 1000}, DCoord{1000, kInf}})
      controller.updateViewSize(size);
    QVERIFY(!controller.viewSize());
    int unchanged = 0;
    controller.rescale(1, 1, [&] { ++unchanged; });
    controller.move(0.1, 0.1);
    // Zoom and move were ignored too, so the descriptor still has its unfitted scale of -1.
    QCOMPARE(controller.descriptor(), opened(50'000, 100'000));
    QCOMPARE(controller.minScale(), 0.0);

    controller.updateViewSize({1000, 1000});
    QCOMPARE(controller.descriptor().scale, 0.01);
    // Minimised later: the last usable size stays.
    controller.updateViewSize({0, 0});
    QCOMPARE(*controller.viewSize(), (DCoord{1000, 1000}));
    // The single event comes from the one usable size; the five bad ones, the zoom, the move and
    // the later zero size publish nothing.
    QTRY_COMPARE(modified.count, 1);
    // Without a view the zoom stops before it even reports "unchanged", which is different from a
    // zoom that has hit its limit.
    QCOMPARE(unchanged, 0);
  }

  // ---- the scene's holder --------------------------------------------------------------------

  void aSceneTakesOnlyItsOwnImagesAlsoAfterAConnectionLoss() {
    SceneWorld world;
    const auto ds = world.dataset(3, QStringLiteral("Kidneys"));
    const auto mine = world.image(ds, 10, 4000, 6000);
    const auto other = world.image(ds, 11, 3000, 3000);
    auto scene = world.scene(0);

    // The other scene's image goes first, so a scene that ignored the index would load 11 and fail
    // the check for 10.
    world.enter(other, 2);
    world.enter(mine, 0);
    QTRY_VERIFY(loadedOf(*scene));
    QCOMPARE(loadedOf(*scene)->descriptor.imgId, int64_t(10));

    // Empties the scene, so that an image seen later can only have come from the events held back
    // below.
    scene->add<EmptySceneEnteredEvent>();
    QTRY_VERIFY(std::holds_alternative<SceneEmpty>(scene->state()));

    // While the connection is lost the events are held back, one per kind: the other scene's
    // image must not take this scene's place.
    world.river.sink<ConnectionEvent>().add<ConnectionOff>();
    QTRY_VERIFY(!scene->isConnected());
    world.enter(mine, 0);
    world.enter(other, 2);
    // Two events were sent but only one is pending: the index is checked before an event is
    // queued. Checked afterwards, image 11 would have replaced image 10 in the queue.
    QTRY_COMPARE(scene->pendingCount(), std::size_t(1));
    // Something that must not happen cannot be waited for, so the event loop gets a short time in
    // which a wrong event could show itself.
    QTest::qWait(20);
    QVERIFY(std::holds_alternative<SceneEmpty>(scene->state()));
    world.river.sink<ConnectionEvent>().add<ConnectionOn>();
    QTRY_VERIFY(loadedOf(*scene));
    QCOMPARE(loadedOf(*scene)->descriptor.imgId, int64_t(10));
    // Image 11 could still arrive after image 10, so the scene is looked at once more.
    QTest::qWait(20);
    QCOMPARE(loadedOf(*scene)->descriptor.imgId, int64_t(10));
    scene->close();
  }

  void aNewImageEntersUnfittedWithItsDatasetsWatermark() {
    SceneWorld world;
    const auto marked = world.dataset(4, QStringLiteral("Restricted"), true);
    const auto open = world.dataset(5, QStringLiteral("Open"));
    auto scene = world.scene(1);

    world.enter(world.image(marked, 20, 5000, 7000, 40), 1);
    QTRY_VERIFY(loadedOf(*scene));
    // A copy, because the next image replaces the state that loadedOf() points into.
    const SceneLoaded first = *loadedOf(*scene);
    // The holder does not fit the image itself: the scale stays at -1 until a controller learns
    // the size of its view.
    QCOMPARE(first.descriptor, SceneDescriptor(4, 20, {5000, 7000}, {0.5, 0.5}, -1, 0, 40));
    QCOMPARE(first.descriptor.mag, 40.0);
    QVERIFY(first.watermark);
    QCOMPARE(first.watermark->name, QStringLiteral("Restricted"));

    // The same scene is used again on purpose of the check below: the first dataset's watermark
    // must not stay on an image from an open one.
    world.enter(world.image(open, 21, 5000, 7000), 1);
    QTRY_COMPARE(loadedOf(*scene)->descriptor.imgId, int64_t(21));
    QVERIFY(!loadedOf(*scene)->watermark);
    scene->close();
  }

  // A view is remembered the moment it changes (not through an event that a lost connection holds
  // back); reopening the image in the same scene restores it, another scene opens it fitted.
  void reopeningAnImageRestoresItsViewInTheSameSceneOnly() {
    SceneWorld world;
    const auto ds = world.dataset(6, QStringLiteral("Livers"));
    const auto a = world.image(ds, 30, 40'000, 60'000);
    const auto b = world.image(ds, 31, 20'000, 20'000);
    auto scene0 = world.scene(0);
    auto scene1 = world.scene(1);

    world.enter(a, 0);
    QTRY_VERIFY(loadedOf(*scene0));
    // The controller and the scene know each other: the controller reports each change to the
    // scene, and the scene reads its scale from the controller set on the next line.
    SceneController controller(loadedOf(*scene0)->descriptor, scene0.get(), world.river);
    scene0->setController(&controller);
    controller.updateViewSize({800, 1200});
    // Fitting is a change of view too: it makes the scene active.
    QTRY_COMPARE(world.activations, QList<int>({0}));
    // Cleared so that the next activation can only come from the changes made while disconnected.
    world.activations.clear();

    world.river.sink<ConnectionEvent>().add<ConnectionOff>();
    QTRY_VERIFY(!scene0->isConnected());
    controller.setScale(0.2);
    controller.setRotation(90);
    controller.move(0.01, -0.02);
    const SceneDescriptor panned = controller.descriptor();
    // Read without waiting and still disconnected, which shows that the view is stored by a direct
    // call and not by way of an event.
    QCOMPARE(scene0->getLoadedScene(30), std::optional(panned));
    QCOMPARE(scene0->scale(), std::optional(panned.scale));
    QCOMPARE(scene0->maxScale(), std::optional(1.0));
    // Activation waits for the connection.
    QTest::qWait(20);
    QVERIFY(world.activations.isEmpty());
    world.river.sink<ConnectionEvent>().add<ConnectionOn>();
    // Three changes were made meanwhile, but held-back events are kept one per kind, so one
    // activation is expected.
    QTRY_COMPARE(world.activations, QList<int>({0}));

    // Another image in between replaces the scene's state, so the view found afterwards must come
    // from the scene's memory.
    world.enter(b, 0);
    QTRY_COMPARE(loadedOf(*scene0)->descriptor.imgId, int64_t(31));
    world.enter(a, 0);
    QTRY_COMPARE(loadedOf(*scene0)->descriptor.imgId, int64_t(30));
    QCOMPARE(loadedOf(*scene0)->descriptor, panned);
    QCOMPARE(loadedOf(*scene0)->descriptor.rotAngle, 90.0);

    // The memory belongs to the holder: scene 1 has not shown this image yet, so it starts
    // unfitted, with nothing remembered and no scale to report.
    world.enter(a, 1);
    QTRY_VERIFY(loadedOf(*scene1));
    QCOMPARE(loadedOf(*scene1)->descriptor.scale, -1.0);
    QVERIFY(!scene1->getLoadedScene(30));
    QVERIFY(!scene1->scale());
    scene0->close();
    scene1->close();
  }

  // ---- the presentation ----------------------------------------------------------------------

  void theLockButtonTogglesTheTools() {
    SceneWorld world;
    auto presentation = world.presentation();
    QVERIFY(!presentation->state().toolsActive);
    // The tools start locked. Presses are handled on the event loop, so each is waited for before
    // the next one.
    presentation->add<ToolsLockingButtonPressed>();
    QTRY_VERIFY(presentation->state().toolsActive);
    presentation->add<ToolsLockingButtonPressed>();
    QTRY_VERIFY(!presentation->state().toolsActive);
    presentation->close();
  }

  // Three things must come together for a flash: annotation mode, a tool that draws, and the lock.
  // The last three rows each change just one of them from the first row.
  void theLockFlashesOnlyWhenLockedToolsWouldAct_data() {
    QTest::addColumn<AppMode>("mode");
    QTest::addColumn<ToolType>("tool");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<bool>("flash");
    QTest::newRow("annotation, brush, locked")
        << AppMode::annotation << ToolType::brush << false << true;
    QTest::newRow("annotation, polygon, locked")
        << AppMode::annotation << ToolType::polygon << false << true;
    QTest::newRow("annotation, brush, unlocked")
        << AppMode::annotation << ToolType::brush << true << false;
    QTest::newRow("annotation, pan, locked")
        << AppMode::annotation << ToolType::panScene << false << false;
    QTest::newRow("view, brush, locked") << AppMode::view << ToolType::brush << false << false;
  }
  void theLockFlashesOnlyWhenLockedToolsWouldAct() {
    QFETCH(AppMode, mode);
    QFETCH(ToolType, tool);
    QFETCH(bool, unlocked);
    QFETCH(bool, flash);
    SceneWorld world;
    world.settings->setAppMode(mode);
    QCOMPARE(world.settings->appMode(), mode);
    world.toolset->selectTool(tool);
    // The choice of tool takes effect through the event loop; without the wait the presentation
    // could still see the old tool.
    QTRY_VERIFY(world.toolset->activeToolType() == tool);
    auto presentation = world.presentation();
    if (unlocked) {
      presentation->add<ToolsLockingButtonPressed>();
      QTRY_VERIFY(presentation->state().toolsActive);
    }
    QList<bool> shown;
    QElapsedTimer clock;
    qint64 shownAt = -1, hiddenAt = -1;
    // Connected after the unlocking above, so that its change of state is not recorded as part of
    // the flash. Each later change adds one entry and its time.
    connect(presentation.get(), &StateHolder::stateChanged, presentation.get(), [&] {
      const bool on = presentation->state().showLockAnimation;
      shown << on;
      (on ? shownAt : hiddenAt) = clock.elapsed();
    });

    clock.start();
    presentation->add<MouseEventAtLockedScene>();
    if (flash) {
      // The whole sequence is compared: one change that turns the flash on and one that turns it
      // off, with nothing between or after at that moment.
      QTRY_COMPARE(shown, QList<bool>({true, false}));
      // Held for the flash's time (a coarse timer may end a little early), not dropped at once.
      QVERIFY2(hiddenAt - shownAt >= PresentationBloc::kLockFlashMs * 9 / 10,
               qPrintable(QStringLiteral("held %1 ms").arg(hiddenAt - shownAt)));
    } else {
      // An empty list proves nothing until the event has been handled, so the presentation must
      // first be idle; the short wait then catches a late flash.
      QTRY_VERIFY(!presentation->isBusy());
      QTest::qWait(20);
      QCOMPARE(shown, QList<bool>());
    }
    presentation->close();
  }
};

QTEST_MAIN(TestSceneState)
#include "tst_scene_state.moc"
