// The input of the scenes: what a press, drag and release of each button does in each mode
// (pan, annotation input on the bus, the lock flash, or nothing), drags that keep the grabbed
// image point under the pointer at any rotation, the wheel with and without Control and Shift,
// two-finger gestures, the arrow keys with X11's auto-repeat pairs, and the detectors turning
// real Qt events into all of that.

#include "test_support.h"

#include "../widgets/settings_fixture.h"

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/river_bloc/river_streams.h"
#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/split_type.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/base/tile_geometry.h"
#include "features/scene/controllers/gesture_controller_bloc.h"
#include "features/scene/controllers/interaction_controller_bloc.h"
#include "features/scene/controllers/interaction_events.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/controllers/keyboard_detector.h"
#include "features/scene/controllers/mouse_controller_bloc.h"
#include "features/scene/controllers/multi_interaction_detector.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"
#include "features/session/stand_ins/annotation_stand_ins.h"

#include <QApplication>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <numbers>

using testing_support::waitUntil;

namespace {

// Height and width differ on purpose: a step of equal length in pixels then has different relative
// sizes in x and y, and a mix-up of the axes shows.
constexpr double kH = 40000, kW = 60000;  // the image, full resolution
constexpr double kViewH = 600, kViewW = 800;
// View pixels per image pixel: the 800 × 600 area shows 8 000 × 6 000 pixels of the image.
constexpr double kScale = 0.1;
// Pairs of this type hold y first, so this is height, then width. QPointF has x first, and the
// tests use both side by side.
const DCoord kView{kViewH, kViewW};

SceneDescriptor startDescriptor(double rotation = 0) {
  return SceneDescriptor(1, 7, ICoord{int64_t(kH), int64_t(kW)}, DCoord{0.5, 0.5}, kScale, rotation,
                         40);
}

// The session's holders around scene 0 of the multi-scene holder, with a controller over a
// 40 000 × 60 000 image shown at 0.1 in an 800 × 600 area; records what reaches the tools.
struct Rig {
  // The holders are built in the order of their dependencies, since each takes references to
  // earlier ones. No window is involved: the view size that a widget would report is set by hand.
  explicit Rig(double rotation = 0) : prefs({}, UserRole::expert) {
    dataRepo = std::make_unique<DataRepository>(
        AuthCredentials{}, ServiceConnectionConfig{QStringLiteral("localhost"), 1, false});
    annotationRepo = std::make_unique<AnnotationRepository>(*dataRepo);
    spacesRepo = std::make_unique<AnnoSpaceRepository>(AuthCredentials{});
    toolset = std::make_unique<ToolsetBloc>(*annotationRepo, *dataRepo, bus);
    annoSpaces = std::make_unique<AnnoSpacesCubit>(*spacesRepo, bus);
    keyboard = std::make_unique<KeyboardControllerBloc>(*toolset);
    msCubit =
        std::make_unique<MultiSceneCubit>(*annoSpaces, *keyboard, bus, *prefs.settings, *toolset);
    msCubit->initialize();
    // The two refer to each other. The multi-scene holder takes the keyboard in its constructor,
    // so the way back can only be set once it exists.
    keyboard->setMultiSceneCubit(msCubit.get());

    scene = &msCubit->sceneBloc(0);
    controller = std::make_unique<SceneController>(startDescriptor(rotation), scene, bus);
    controller->updateViewSize(kView);
    // The scene and the interaction controller must be given the same controller, or input would
    // move a descriptor other than the one the scene shows.
    scene->setController(controller.get());
    interaction = &msCubit->interactionController(0);
    interaction->setSceneController(controller.get());
    interaction->setPresentationBloc(&scene->presentation());
    interaction->setCursorBloc(&msCubit->cursor(0));

    toolEvents = bus.stream<AnnotationToolEvent>().listen(
        [this](const std::shared_ptr<const AnnotationToolEvent>& e) {
          const auto* pan = dynamic_cast<const PrimaryPanEvent*>(e.get());
          if (!pan) return;
          // The start and update types are tested first, and whatever else derives from the common
          // pan type is recorded as "end". Tool events of other kinds have been dropped above.
          QString name = dynamic_cast<const PrimaryPanStart*>(pan)    ? "start"
                         : dynamic_cast<const PrimaryPanUpdate*>(pan) ? "update"
                                                                      : "end";
          panEvents.append(name);
          panScenes.append(int(pan->sceneIndex));
        });
    sceneEvents =
        bus.stream<SceneEvent>().listen([this](const std::shared_ptr<const SceneEvent>& e) {
          if (dynamic_cast<const SceneModifiedEvent*>(e.get())) ++sceneModified;
        });
    // The flash is a passing state that may be over when settle returns, so it is latched here as
    // soon as it appears and never reset.
    QObject::connect(&scene->presentation(), &StateHolder::stateChanged, [this] {
      if (scene->presentation().state().showLockAnimation) flashed = true;
    });
  }

  ~Rig() {
    // Holders are closed from the outermost inwards: the multi-scene holder uses the keyboard, the
    // spaces and the tools, so it must stop before they do. The members themselves are destroyed
    // only afterwards.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{msCubit.get(), keyboard.get(),
                                                                   annoSpaces.get(), toolset.get()})
      holder->close();
  }

  // Annotation or view mode, tools unlocked or not, and the selected tool.
  void setUp(bool annotation, bool unlocked, ToolType tool) {
    // Each step is checked or awaited before the next, because tool selection and unlocking take
    // effect later, when their events are handled. Sending input earlier would test the old state.
    prefs.settings->setAppMode(annotation ? AppMode::annotation : AppMode::view);
    QCOMPARE(prefs.settings->appMode(), annotation ? AppMode::annotation : AppMode::view);
    toolset->selectTool(tool);
    QVERIFY(waitUntil([&] { return toolset->activeToolType() == tool; }));
    // A new rig starts with the tools locked, and one press of the lock button opens them. A
    // second call with unlocked set would press the button again.
    if (unlocked) {
      scene->presentation().add<ToolsLockingButtonPressed>();
      QVERIFY(waitUntil([&] { return scene->presentation().state().toolsActive; }));
    }
  }

  MouseControllerBloc& mouse() const { return interaction->mouse(); }
  GestureControllerBloc& gesture() const { return interaction->gesture(); }
  const SceneDescriptor& d() const { return controller->descriptor(); }

  // Waits until every controller has handled what it was given (a lock flash included) and the
  // bus has delivered what they published.
  void settle() {
    QVERIFY(waitUntil([&] {
      return !mouse().isBusy() && !gesture().isBusy() && !keyboard->isBusy() &&
             !scene->presentation().isBusy() && !scene->isBusy();
    }));
    // The second turn of the event loop delivers what the handlers of the first one have queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  template <typename E, typename... Args>
  void send(Args&&... args) {
    // Events go in at the interaction controller of scene 0, as the detector's do, and it passes
    // them on to the mouse or gesture controller.
    interaction->add(std::make_shared<const E>(std::forward<Args>(args)...));
  }

  // The declaration order matters, since members are destroyed in reverse: the subscriptions go
  // first, then the controller and the holders, and the bus and the settings that they refer to go
  // last.
  SettingsFixture prefs;
  RiverStreams bus;
  std::unique_ptr<DataRepository> dataRepo;
  std::unique_ptr<AnnotationRepository> annotationRepo;
  std::unique_ptr<AnnoSpaceRepository> spacesRepo;
  std::unique_ptr<ToolsetBloc> toolset;
  std::unique_ptr<AnnoSpacesCubit> annoSpaces;
  std::unique_ptr<KeyboardControllerBloc> keyboard;
  std::unique_ptr<MultiSceneCubit> msCubit;
  SceneBloc* scene = nullptr;
  std::unique_ptr<SceneController> controller;
  InteractionControllerBloc* interaction = nullptr;
  RiverSubscription toolEvents;
  RiverSubscription sceneEvents;
  QStringList panEvents;
  QList<int> panScenes;
  int sceneModified = 0;
  bool flashed = false;
};

// The image point under the view point (x, y).
DCoord imageAt(const SceneDescriptor& d, QPointF p) {
  // viewToImage takes x before y, the reverse of the order inside DCoord, and must yield a value
  // for the point asked. The descriptor is the caller's, so positions before and after a movement
  // can be compared.
  return *viewToImage(d, kView, p.x(), p.y());
}

bool near(DCoord a, DCoord b, double tolerance = 1e-9) {
  // Rotations bring in rounding errors, so positions cannot be compared exactly. For a relative
  // position, 1e-9 is 0.00006 pixels across a width of 60 000.
  return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance;
}

char* describe(DCoord c) {
  // The QString and its buffer are gone once the function returns, so the text is copied for the
  // failure message.
  return qstrdup(qPrintable(c.toString()));
}

// A top-level window whose whole area is one scene's interaction detector.
struct DetectorWindow {
  // The detector fills a window of exactly the rig's view size, so window coordinates can be
  // passed to imageAt unchanged. The rig has to outlive this object, because the detector keeps
  // working on its controllers.
  explicit DetectorWindow(Rig& rig) {
    window.resize(int(kViewW), int(kViewH));
    detector = new MultiInteractionDetector(*rig.interaction, *rig.keyboard, &window);
    detector->setGeometry(0, 0, int(kViewW), int(kViewH));
    window.show();
    // The constructor only records whether the window became visible. Each test checks ok itself,
    // where a failed check ends the test function.
    ok = QTest::qWaitForWindowExposed(&window);
  }
  // Mouse events are sent to the native window's object and not to the widget, so they take Qt's
  // usual way through widget lookup and mouse grabbing.
  QWindow* handle() { return window.windowHandle(); }

  QWidget window;
  MultiInteractionDetector* detector = nullptr;
  bool ok = false;
};

}  // namespace

class TestSceneControllers : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void buttonModeLockToolAndTouchDecide_data() {
    QTest::addColumn<MouseButton>("button");
    QTest::addColumn<bool>("annotation");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<ToolType>("tool");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<bool>("pans");
    QTest::addColumn<QStringList>("toolEvents");
    QTest::addColumn<bool>("flash");
    // The rows amount to one decision. The secondary button pans whatever the mode and the lock.
    // The primary one pans in view mode or with the pan tool. Otherwise, an unlocked tool draws
    // with the mouse and ignores touch, while a locked one flashes for both.
    const auto P = MouseButton::primary, S = MouseButton::secondary;
    const auto pan = ToolType::panScene, brush = ToolType::brush, poly = ToolType::polygon;
    // One start for the press, one update for each of the two moves and one end for the release.
    const QStringList none, drawn{"start", "update", "update", "end"};
    QTest::newRow("secondary, view mode")
        << S << false << false << pan << false << true << none << false;
    QTest::newRow("secondary, unlocked brush")
        << S << true << true << brush << false << true << none << false;
    QTest::newRow("secondary, locked brush: no flash")
        << S << true << false << brush << false << true << none << false;
    QTest::newRow("primary, view mode, brush selected")
        << P << false << false << brush << false << true << none << false;
    QTest::newRow("primary, view mode, unlocked")
        << P << false << true << brush << false << true << none << false;
    QTest::newRow("primary, unlocked pan tool")
        << P << true << true << pan << false << true << none << false;
    QTest::newRow("primary, unlocked brush draws")
        << P << true << true << brush << false << false << drawn << false;
    QTest::newRow("primary, unlocked polygon draws")
        << P << true << true << poly << false << false << drawn << false;
    QTest::newRow("primary, locked brush flashes")
        << P << true << false << brush << false << false << none << true;
    QTest::newRow("primary, locked pan tool pans")
        << P << true << false << pan << false << true << none << false;
    QTest::newRow("touch, unlocked brush: nothing")
        << P << true << true << brush << true << false << none << false;
    QTest::newRow("touch, locked brush flashes")
        << P << true << false << brush << true << false << none << true;
    QTest::newRow("touch, view mode pans")
        << P << false << false << brush << true << true << none << false;
  }
  void buttonModeLockToolAndTouchDecide() {
    QFETCH(MouseButton, button);
    QFETCH(bool, annotation);
    QFETCH(bool, unlocked);
    QFETCH(ToolType, tool);
    QFETCH(bool, touch);
    QFETCH(bool, pans);
    QFETCH(QStringList, toolEvents);
    QFETCH(bool, flash);
    Rig rig;
    rig.setUp(annotation, unlocked, tool);
    const SceneDescriptor before = rig.d();
    // The events tell touch from mouse by this number: 1 is touch, 0 the mouse. Both the press and
    // the release carry it.
    const int device = touch ? 1 : 0;
    rig.send<PointerDownEvent>(QPointF(400, 300), button, device);
    rig.send<PointerMoveEvent>(QPointF(430, 320));
    rig.send<PointerMoveEvent>(QPointF(470, 340));
    rig.send<PointerUpEvent>(QPointF(470, 340), device);
    rig.settle();
    // The whole descriptor is compared, so a case that should not pan must not change scale or
    // angle either.
    QCOMPARE(rig.d() != before, pans);
    QCOMPARE(rig.panEvents, toolEvents);
    for (int index : rig.panScenes) QCOMPARE(index, 0);
    QCOMPARE(rig.flashed, flash);
    // The release must clear the state even where the press led to nothing, such as touch with an
    // unlocked brush; otherwise later moves would count as a drag.
    QVERIFY(!rig.mouse().pressedButton());
    QVERIFY(!rig.mouse().touchDown());
  }

  void theToolsGetTheImagePositionUnderThePointer() {
    // At 90° the axes of the view and of the image are swapped, so positions computed without the
    // rotation would not match.
    Rig rig(90);
    rig.setUp(true, true, ToolType::brush);
    QList<DCoord> positions;
    // Declared after the list it fills, so the subscription ends before the list is destroyed.
    RiverSubscription s = rig.bus.stream<AnnotationToolEvent>().listen(
        [&](const std::shared_ptr<const AnnotationToolEvent>& e) {
          // The cast is unchecked, which holds here because a brush drag publishes pan events and
          // nothing else.
          positions.append(static_cast<const PrimaryPanEvent*>(e.get())->position);
        });
    const QList<QPointF> points{{400, 300}, {120, 80}, {700, 550}};
    rig.send<PointerDownEvent>(points[0], MouseButton::primary, 0);
    rig.send<PointerMoveEvent>(points[1]);
    rig.send<PointerUpEvent>(points[2], 0);
    rig.settle();
    QCOMPARE(positions.size(), 3);
    // The expected points are computed after the drag with the current descriptor. That is valid
    // because drawing leaves the view where it was.
    for (int i = 0; i < 3; ++i)
      QVERIFY2(near(positions[i], imageAt(rig.d(), points[i])), describe(positions[i]));
    QCOMPARE(rig.msCubit->cursor(0).state().position, points[2]);
  }

  void aDragKeepsTheGrabbedPointUnderThePointer_data() {
    QTest::addColumn<double>("rotation");
    QTest::addColumn<MouseButton>("button");
    QTest::newRow("0°") << 0.0 << MouseButton::secondary;
    QTest::newRow("90°") << 90.0 << MouseButton::secondary;
    QTest::newRow("180°") << 180.0 << MouseButton::primary;
    QTest::newRow("-90°") << -90.0 << MouseButton::secondary;
    QTest::newRow("33°") << 33.0 << MouseButton::primary;
  }
  void aDragKeepsTheGrabbedPointUnderThePointer() {
    QFETCH(double, rotation);
    QFETCH(MouseButton, button);
    Rig rig(rotation);
    QCOMPARE(rig.d().rotAngle, rotation);
    // The drag starts at the centre of the view, which is the centre of the image at any rotation.
    // Where the drag takes that point does depend on the rotation.
    const QPointF from(400, 300), via(350, 330), to(470, 240);
    // Taken before the press, while the view is still in its first position.
    const DCoord grabbed = imageAt(rig.d(), from);
    rig.send<PointerDownEvent>(from, button, 0);
    rig.send<PointerMoveEvent>(via);
    rig.settle();
    // Checking halfway shows that a single step is right. The check at the end then shows that a
    // second step starts from the moved view and does not count the first movement twice.
    QVERIFY2(near(imageAt(rig.d(), via), grabbed), describe(imageAt(rig.d(), via)));
    rig.send<PointerMoveEvent>(to);
    rig.send<PointerUpEvent>(to, 0);
    rig.settle();
    QVERIFY2(near(imageAt(rig.d(), to), grabbed), describe(imageAt(rig.d(), to)));
    QCOMPARE(rig.d().scale, kScale);
    QCOMPARE(rig.d().rotAngle, rotation);
  }

  void theWheelZoomsRotatesOrMoves_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<int>("events");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("dy");  // change of the relative position
    QTest::addColumn<double>("dx");
    // The deltas are in pixels with y pointing down, as the controller receives them; turning Qt's
    // wheel units into pixels is tested with the detector.
    const Qt::KeyboardModifiers none, ctrl(Qt::ControlModifier), shift(Qt::ShiftModifier);
    QTest::newRow("Control, up: 5 % in")
        << ctrl << QPointF(0, -100) << 1 << kScale * 1.05 << 0.0 << 0.0 << 0.0;
    // The zoom goes by the number of events and the direction, not the distance: two events of 3
    // pixels give 0.1 × 1.05 × 1.05 = 0.11025, the same 5 % each as one of 100 pixels.
    QTest::newRow("Control, up twice")
        << ctrl << QPointF(0, -3) << 2 << kScale * 1.05 * 1.05 << 0.0 << 0.0 << 0.0;
    QTest::newRow("Control, down: 5 % out")
        << ctrl << QPointF(0, 100) << 1 << kScale * 0.95 << 0.0 << 0.0 << 0.0;
    QTest::newRow("Control, sideways: nothing")
        << ctrl << QPointF(80, 0) << 1 << kScale << 0.0 << 0.0 << 0.0;
    QTest::newRow("Shift, down: +5°")
        << shift << QPointF(0, 100) << 1 << kScale << 5.0 << 0.0 << 0.0;
    QTest::newRow("Shift, up: -5°")
        << shift << QPointF(0, -100) << 1 << kScale << -5.0 << 0.0 << 0.0;
    // The length of the delta sets the angle, 5° for 100 pixels, and its vertical direction the
    // sign. (30, -40) is 50 pixels long and points up, so it turns by -2.5°.
    QTest::newRow("Shift, right and up: -2.5°")
        << shift << QPointF(30, -40) << 1 << kScale << -2.5 << 0.0 << 0.0;
    // With both keys held the scale must stay as it was; rotation takes precedence over zooming.
    QTest::newRow("Shift and Control: Shift rotates")
        << (shift | ctrl) << QPointF(0, 100) << 1 << kScale << 5.0 << 0.0 << 0.0;
    // 100 × 0.00005 / 0.1 = 0.05 of the height, or 2 000 image pixels. Dividing by the scale keeps
    // the distance on the screen equal at every zoom level.
    QTest::newRow("down: moves down")
        << none << QPointF(0, 100) << 1 << kScale << 0.0 << 100 * 0.00005 / kScale << 0.0;
    // The factor kH / kW turns a fraction of the height into one of the width: 0.05 × 40 000 / 60
    // 000 = 0.0333, which is 2 000 pixels again.
    QTest::newRow("right: moves right")
        << none << QPointF(100, 0) << 1 << kScale << 0.0 << 0.0 << 100 * 0.00005 / kScale * kH / kW;
  }
  void theWheelZoomsRotatesOrMoves() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPointF, delta);
    QFETCH(int, events);
    QFETCH(double, scale);
    QFETCH(double, rotation);
    QFETCH(double, dy);
    QFETCH(double, dx);
    Rig rig;
    // Sets the held keys directly, without key events, since wheel events on this path carry no
    // modifiers of their own.
    rig.keyboard->syncModifiers(modifiers);
    const SceneDescriptor before = rig.d();
    for (int i = 0; i < events; ++i) rig.send<WheelScrollEvent>(delta);
    rig.settle();
    QVERIFY(qFuzzyCompare(rig.d().scale, scale));
    // The angle and the position changes are often expected to be 0, where qFuzzyCompare, which
    // works relative to the values, is of no use. They get an absolute tolerance instead.
    QVERIFY2(std::abs(rig.d().rotAngle - rotation) < 1e-9, qPrintable(rig.d().toString()));
    QVERIFY(std::abs(rig.d().pos.y - before.pos.y - dy) < 1e-12);
    QVERIFY(std::abs(rig.d().pos.x - before.pos.x - dx) < 1e-12);
  }

  void anEmptySceneIgnoresWheelAndDrag() {
    Rig rig;
    // Scene 1 has its holders but shows no image: no controller.
    InteractionControllerBloc& empty = rig.msCubit->interactionController(1);
    rig.keyboard->syncModifiers(Qt::ControlModifier);
    empty.add(std::make_shared<const WheelScrollEvent>(QPointF(0, -100)));
    rig.keyboard->syncModifiers({});
    empty.add(std::make_shared<const WheelScrollEvent>(QPointF(0, 100)));
    empty.add(std::make_shared<const PointerDownEvent>(QPointF(10, 10), MouseButton::primary, 0));
    empty.add(std::make_shared<const PointerMoveEvent>(QPointF(200, 200)));
    empty.add(std::make_shared<const PointerUpEvent>(QPointF(200, 200), 0));
    // The rig's settle looks at scene 0 only, so the controllers of scene 1 have to be awaited
    // separately.
    QVERIFY(waitUntil([&] { return !empty.mouse().isBusy(); }));
    rig.settle();
    // Scene 0 is watched as well: input for the empty scene must not reach the one that has an
    // image.
    QCOMPARE(rig.sceneModified, 0);
    QCOMPARE(rig.d(), startDescriptor());
  }

  void aGestureRotatesTheShortWayAndScalesCumulatively_data() {
    QTest::addColumn<QList<double>>("rotations");  // cumulative, radians
    QTest::addColumn<QList<double>>("scales");     // cumulative
    QTest::addColumn<double>("turned");            // degrees
    QTest::addColumn<double>("scale");
    const double twoPi = 2 * std::numbers::pi;
    const double deg = 180 / std::numbers::pi;
    QTest::newRow("plain") << QList<double>{0.1, 0.3} << QList<double>{1.0, 1.0} << 0.3 * deg
                           << kScale;
    // Each update's step is the difference from the previous value, taken the short way round.
    // From 3.0 to -3.0 is -6.0 as written but 2π − 6.0 = +0.283 in fact. The sum 3.0 + 0.283 + 0.1
    // = 3.383 radians is about 194°.
    QTest::newRow("across +π") << QList<double>{3.0, -3.0, -2.9} << QList<double>{1, 1, 1}
                               << (3.0 + (twoPi - 6.0) + 0.1) * deg << kScale;
    // The same in the other direction: from -3.1 to 3.1 counts as -0.083 and not +6.2, so the
    // total is -3.183 radians, about -182°.
    QTest::newRow("across -π") << QList<double>{-3.1, 3.1} << QList<double>{1, 1}
                               << (-3.1 - (twoPi - 6.2)) * deg << kScale;
    // A scale is relative to the start of the gesture. 1.5 and then 2.0 ends at twice the first
    // scale, not at 1.5 × 2.0 = 3 times.
    QTest::newRow("pinch out twice")
        << QList<double>{0, 0} << QList<double>{1.5, 2.0} << 0.0 << kScale * 2;
    // Repeating the same cumulative rotation adds no further turn, while the scale goes on to 0.6
    // and not to 0.8 × 0.6 = 0.48.
    QTest::newRow("pinch and turn")
        << QList<double>{0.2, 0.2} << QList<double>{0.8, 0.6} << 0.2 * deg << kScale * 0.6;
  }
  void aGestureRotatesTheShortWayAndScalesCumulatively() {
    QFETCH(QList<double>, rotations);
    QFETCH(QList<double>, scales);
    QFETCH(double, turned);
    QFETCH(double, scale);
    // The scene starts at 10° so that a gesture that sets the angle instead of adding to it is
    // noticed.
    Rig rig(10);
    rig.send<ScaleAndRotateStartEvent>(2);
    for (int i = 0; i < rotations.size(); ++i)
      rig.send<ScaleAndRotateUpdateEvent>(rotations[i], scales[i], QPointF(), 2);
    rig.settle();
    // The sum can go beyond a half turn, so the expected value goes through the same normalisation
    // as the descriptor's angle.
    QVERIFY2(std::abs(rig.d().rotAngle - normalizeAngle(10 + turned)) < 1e-9,
             qPrintable(rig.d().toString()));
    QVERIFY(qFuzzyCompare(rig.d().scale, scale));
    rig.send<ScaleAndRotateEndEvent>();
    rig.settle();
    QCOMPARE(rig.gesture().pointerCount(), 0);
  }

  void aGestureMovesWithItsFocalPoint() {
    Rig rig(-90);
    const QPointF at(300, 200), moved(360, 150);
    const DCoord held = imageAt(rig.d(), at);
    rig.send<ScaleAndRotateStartEvent>(2);
    // With no rotation and a scale of 1 this is a pure movement. The update carries the focal
    // point's displacement, here (60, -50), and not its position.
    rig.send<ScaleAndRotateUpdateEvent>(0.0, 1.0, moved - at, 2);
    rig.settle();
    QVERIFY2(near(imageAt(rig.d(), moved), held), describe(imageAt(rig.d(), moved)));
  }

  void aGestureWithControlOrShiftZoomsOrRotates_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPointF>("focalDelta");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier), shift(Qt::ShiftModifier);
    // A gesture zooms by 7.5 % per update whatever the distance, and down means in, the opposite
    // of the wheel. The small sideways part of (1, 10) does not matter, because the movement is
    // mainly vertical.
    QTest::newRow("Control, down: 7.5 % in")
        << ctrl << QPointF(1, 10) << 0.0 << kScale * 1.075 << 0.0;
    QTest::newRow("Control, up: 7.5 % out")
        << ctrl << QPointF(-1, -10) << 0.0 << kScale * 0.925 << 0.0;
    // The movement is mainly horizontal, so the 2 pixels downwards must not zoom.
    QTest::newRow("Control, sideways: nothing") << ctrl << QPointF(10, 2) << 0.0 << kScale << 0.0;
    // Fingers that turn also shift their focal point. The vertical movement must then not be taken
    // for a zoom.
    QTest::newRow("Control, while turning: nothing")
        << ctrl << QPointF(0, 10) << 0.1 << kScale << 0.0;
    // With Shift the angle follows the distance, 0.2° per pixel: 10 pixels down give 2°, 20 pixels
    // up give -4°.
    QTest::newRow("Shift, down: turns clockwise")
        << shift << QPointF(0, 10) << 0.0 << kScale << 2.0;
    QTest::newRow("Shift, up: turns back") << shift << QPointF(0, -20) << 0.0 << kScale << -4.0;
  }
  void aGestureWithControlOrShiftZoomsOrRotates() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPointF, focalDelta);
    QFETCH(double, rotation);
    QFETCH(double, scale);
    QFETCH(double, angle);
    Rig rig;
    const DCoord pos = rig.d().pos;
    rig.keyboard->syncModifiers(modifiers);
    rig.send<ScaleAndRotateStartEvent>(2);
    rig.send<ScaleAndRotateUpdateEvent>(rotation, 1.0, focalDelta, 2);
    rig.settle();
    QVERIFY(qFuzzyCompare(rig.d().scale, scale));
    QVERIFY(std::abs(rig.d().rotAngle - angle) < 1e-9);
    // No pan while a key is held.
    QCOMPARE(rig.d().pos, pos);
  }

  void arrowKeysMoveTheActiveScene_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<int>>("script");  // +1 press, -1 release; ±2 the auto-repeat halves
    QTest::addColumn<int>("steps");
    QTest::newRow("press and release") << int(Qt::Key_Right) << QList<int>{1, -1} << 2;
    // A press and a release move the scene by one step each, and an auto-repeat pair counts as one
    // step, not two: 1 + 2 + 1 = 4 steps here.
    QTest::newRow("held: two repeats")
        << int(Qt::Key_Right) << QList<int>{1, -2, 2, -2, 2, -1} << 4;
    QTest::newRow("held: repeats only so far") << int(Qt::Key_Down) << QList<int>{1, -2, 2} << 2;
    QTest::newRow("left") << int(Qt::Key_Left) << QList<int>{1, -1} << 2;
    QTest::newRow("up") << int(Qt::Key_Up) << QList<int>{1, -2, 2, -1} << 3;
    // Another key takes the same path with the same script, so a scene that stays put shows that
    // the key is examined.
    QTest::newRow("another key") << int(Qt::Key_A) << QList<int>{1, -2, 2, -1} << 0;
  }
  void arrowKeysMoveTheActiveScene() {
    QFETCH(int, key);
    QFETCH(QList<int>, script);
    QFETCH(int, steps);
    Rig rig;
    const DCoord before = rig.d().pos;
    for (int step : script) {
      // The sign of the script's number gives press or release, and a magnitude of 2 sets the
      // auto-repeat flag.
      rig.keyboard->add<SingleKeyEvent>(step > 0 ? QEvent::KeyPress : QEvent::KeyRelease, key,
                                        Qt::KeyboardModifiers(), std::abs(step) == 2);
    }
    rig.settle();
    // A step is 0.05 of the height, 2 000 image pixels. For the horizontal keys it is converted to
    // a fraction of the width, so that all four keys move by the same distance. The test's scale
    // plays no part in it.
    const double unit = 0.05 * steps;
    DCoord expected = before;
    if (key == Qt::Key_Right) expected.x += unit * kH / kW;
    if (key == Qt::Key_Left) expected.x -= unit * kH / kW;
    if (key == Qt::Key_Down) expected.y += unit;
    if (key == Qt::Key_Up) expected.y -= unit;
    QVERIFY2(near(rig.d().pos, expected, 1e-12), describe(rig.d().pos));
  }

  void keysKeepControlAndShift_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("shift");
    const Qt::KeyboardModifiers none, ctrl(Qt::ControlModifier), shift(Qt::ShiftModifier);
    const int press = QEvent::KeyPress, release = QEvent::KeyRelease;
    // X11 gives a modifier key's event the modifiers held before it.
    QTest::newRow("Control pressed") << press << int(Qt::Key_Control) << none << true << false;
    // Here the modifiers still contain Control although the key is going up. For a modifier's own
    // event the key and the event type decide, not the modifiers.
    QTest::newRow("Control released") << release << int(Qt::Key_Control) << ctrl << false << false;
    // Both sources are needed in this case: Shift comes from the key and Control from the
    // modifiers.
    QTest::newRow("Shift pressed with Control held")
        << press << int(Qt::Key_Shift) << ctrl << true << true;
    QTest::newRow("Shift released") << release << int(Qt::Key_Shift) << shift << false << false;
    // An ordinary key says nothing about Shift by itself, so the state is taken from its
    // modifiers. This picks up a Shift that was pressed while another window had the keyboard.
    QTest::newRow("a letter with Shift") << press << int(Qt::Key_A) << shift << false << true;
  }
  void keysKeepControlAndShift() {
    QFETCH(int, type);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, control);
    QFETCH(bool, shift);
    Rig rig;
    rig.keyboard->add<SingleKeyEvent>(QEvent::Type(type), key, modifiers, false);
    rig.settle();
    QCOMPARE(rig.keyboard->controlHeld(), control);
    QCOMPARE(rig.keyboard->shiftHeld(), shift);
  }

  void theZoomShortcutsScaleTheActiveScene() {
    Rig rig;
    // The shortcuts act within the call, so the scale is read without waiting.
    rig.keyboard->zoomInActiveScene();
    QVERIFY(qFuzzyCompare(rig.d().scale, kScale * 1.1));
    rig.keyboard->zoomOutActiveScene();
    // Out is a factor of 0.9 and not the inverse of 1.1, so in and out once gives 0.099 and not
    // the initial 0.1.
    QVERIFY(qFuzzyCompare(rig.d().scale, kScale * 1.1 * 0.9));
  }

  void pointingAtASceneMakesItTheOneTheKeysMove() {
    Rig rig;
    // The split is requested over the bus and takes effect later, so the second scene is used only
    // after the count has changed.
    rig.bus.sink<MultiSceneEvent>().add<SplitTypeChangedEvent>(SplitType::twoInRow);
    QVERIFY(waitUntil([&] { return rig.msCubit->numberOfScenes() == 2; }));
    SceneBloc& second = rig.msCubit->sceneBloc(1);
    // The second scene gets its own controller with the same starting view. After the key presses,
    // a difference between the two tells which scene was moved.
    SceneController other(startDescriptor(), &second, rig.bus);
    other.updateViewSize(kView);
    second.setController(&other);
    InteractionControllerBloc& input = rig.msCubit->interactionController(1);
    input.setSceneController(&other);
    input.setPresentationBloc(&second.presentation());
    QCOMPARE(rig.msCubit->activeSceneId(), 0);

    // A pointer passing over the other scene leaves the active one as it is.
    input.add(std::make_shared<const PointerMoveEvent>(QPointF(50, 50)));
    QVERIFY(waitUntil([&] { return !input.mouse().isBusy() && !second.isBusy(); }));
    QCoreApplication::processEvents();
    QCOMPARE(rig.msCubit->activeSceneId(), 0);

    // A press there activates it, and the arrow keys move it, not the first one.
    input.add(std::make_shared<const PointerDownEvent>(QPointF(50, 50), MouseButton::secondary, 0));
    input.add(std::make_shared<const PointerUpEvent>(QPointF(50, 50), 0));
    QVERIFY(waitUntil([&] { return rig.msCubit->activeSceneId() == 1; }));
    // Given no pointer holder, the scene slot's own follows the pointer.
    QVERIFY(waitUntil([&] { return rig.msCubit->cursor(1).state().position == QPointF(50, 50); }));
    rig.keyboard->add<SingleKeyEvent>(QEvent::KeyPress, int(Qt::Key_Right), Qt::KeyboardModifiers(),
                                      false);
    rig.keyboard->add<SingleKeyEvent>(QEvent::KeyRelease, int(Qt::Key_Right),
                                      Qt::KeyboardModifiers(), false);
    rig.settle();
    // The first scene must match its initial descriptor exactly. The keys reached the second one
    // alone, which has moved by two steps: 0.1 × 40 000 / 60 000 = 0.0667 to the right.
    QCOMPARE(rig.d(), startDescriptor());
    QVERIFY2(near(other.descriptor().pos, {0.5, 0.5 + 0.1 * kH / kW}, 1e-12),
             describe(other.descriptor().pos));

    // A tap on the first scene takes the zoom shortcuts back there.
    rig.send<PointerTapDownEvent>();
    QVERIFY(waitUntil([&] { return rig.msCubit->activeSceneId() == 0; }));
    rig.keyboard->zoomInActiveScene();
    QVERIFY(qFuzzyCompare(rig.d().scale, kScale * 1.1));
    // The second scene keeps its scale, which shows that the shortcut follows the active scene and
    // not the last one moved by the keys.
    QCOMPARE(other.descriptor().scale, kScale);
  }

  // The detector under a real window.

  void aRealRightButtonDragPans() {
    // Rotated by 90°, so that a mix-up of the axes between Qt's coordinates and the image shows
    // with real events too.
    Rig rig(90);
    DetectorWindow w(rig);
    QVERIFY(w.ok);
    const QPoint from(400, 300), to(470, 250);
    const DCoord grabbed = imageAt(rig.d(), from);
    QTest::mousePress(w.handle(), Qt::RightButton, {}, from);
    QTest::mouseMove(w.handle(), QPoint(430, 280));
    QTest::mouseMove(w.handle(), to);
    QTest::mouseRelease(w.handle(), Qt::RightButton, {}, to);
    rig.settle();
    // The intermediate move must not matter for the result: the grabbed point ends up under the
    // last position.
    QVERIFY2(near(imageAt(rig.d(), to), grabbed), describe(imageAt(rig.d(), to)));
    QVERIFY(!rig.mouse().pressedButton());
    // The right button is taken for panning, so the widget must not offer a context menu on it.
    QCOMPARE(w.detector->contextMenuPolicy(), Qt::NoContextMenu);
  }

  void aRealPrimaryDragFeedsTheTools() {
    Rig rig;
    rig.setUp(true, true, ToolType::brush);
    DetectorWindow w(rig);
    QVERIFY(w.ok);
    const SceneDescriptor before = rig.d();
    QTest::mousePress(w.handle(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(w.handle(), QPoint(140, 120));
    QTest::mouseRelease(w.handle(), Qt::LeftButton, {}, QPoint(140, 120));
    rig.settle();
    QCOMPARE(rig.panEvents, (QStringList{"start", "update", "end"}));
    // Drawing must leave the view unchanged, or the annotation would slide away under the pointer.
    QCOMPARE(rig.d(), before);
  }

  void losingThePointerEndsTheDrag_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("window deactivated") << int(QEvent::WindowDeactivate);
    QTest::newRow("focus lost") << int(QEvent::FocusOut);
    QTest::newRow("grab taken") << int(QEvent::UngrabMouse);
    QTest::newRow("hidden") << int(QEvent::Hide);
  }
  void losingThePointerEndsTheDrag() {
    QFETCH(int, type);
    Rig rig;
    rig.setUp(true, true, ToolType::brush);
    DetectorWindow w(rig);
    QVERIFY(w.ok);
    QTest::mousePress(w.handle(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(w.handle(), QPoint(150, 130));
    rig.settle();
    // Makes sure that the drag is really under way; without this the checks after the loss could
    // pass with no drag at all.
    QCOMPARE(rig.mouse().pressedButton(), MouseButton::primary);
    // Qt hands a focus-out event to the widget's handler as a QFocusEvent, so it has to be created
    // as one and not as a plain QEvent with that type.
    if (type == QEvent::FocusOut) {
      QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
      QApplication::sendEvent(w.detector, &lost);
    } else {
      QEvent lost{QEvent::Type(type)};
      QApplication::sendEvent(w.detector, &lost);
    }
    rig.settle();
    // The end comes from the loss alone, as no button has been released yet. Without it the tool
    // would go on drawing with the next move.
    QCOMPARE(rig.panEvents, (QStringList{"start", "update", "end"}));
    QVERIFY(!rig.mouse().pressedButton());
    // The real release, when it comes, ends nothing more.
    QTest::mouseRelease(w.handle(), Qt::LeftButton, {}, QPoint(150, 130));
    rig.settle();
    QCOMPARE(rig.panEvents.size(), 3);
  }

  void aPressAndReleaseInPlaceActivatesButDoesNotPan() {
    Rig rig;
    DetectorWindow w(rig);
    QVERIFY(w.ok);
    const SceneDescriptor before = rig.d();
    // The click consists of a press and a release with no move between them, so any change of the
    // view would come from the press itself.
    QTest::mouseClick(w.handle(), Qt::LeftButton, {}, QPoint(200, 200));
    rig.settle();
    QCOMPARE(rig.d(), before);
    // The pointer holder must learn the position from the press, since no move came before it.
    QCOMPARE(rig.msCubit->cursor(0).state().position, QPointF(200, 200));
  }

  void wheelEventsFromTheMouseAndTheTouchpad_data() {
    QTest::addColumn<bool>("touchpad");
    QTest::addColumn<QPoint>("pixelDelta");
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("rotation");
    // The relative movement per pixel at the test's scale: 0.00005 / 0.1 = 0.0005 of the height.
    const double k = 0.00005 / kScale;
    QTest::newRow("mouse, Control, notch up: zooms in")
        << false << QPoint() << QPoint(0, 120) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << kScale * 1.05 << 0.0 << 0.0;
    // A notch is 120 of Qt's angle units and counts as 100 pixels. The sign is turned round,
    // because Qt's value is positive upwards and the controller's delta positive downwards: 100 ×
    // 0.0005 = 0.05 down.
    QTest::newRow("mouse, notch down: 100 px down")
        << false << QPoint() << QPoint(0, -120) << Qt::KeyboardModifiers() << kScale << 100 * k
        << 0.0;
    QTest::newRow("mouse, Shift, notch down: +5°")
        << false << QPoint() << QPoint(0, -120) << Qt::KeyboardModifiers(Qt::ShiftModifier)
        << kScale << 0.0 << 5.0;
    // Qt's pixel delta is the way the content goes: fingers moving down (natural scrolling)
    // bring the image down, so the view centre goes up in the image.
    QTest::newRow("touchpad, content down by 30 px")
        << true << QPoint(0, 30) << QPoint(0, 240) << Qt::KeyboardModifiers() << kScale << -30 * k
        << 0.0;
    QTest::newRow("touchpad, content up by 12 px")
        << true << QPoint(0, -12) << QPoint(0, -96) << Qt::KeyboardModifiers() << kScale << 12 * k
        << 0.0;
  }
  void wheelEventsFromTheMouseAndTheTouchpad() {
    QFETCH(bool, touchpad);
    QFETCH(QPoint, pixelDelta);
    QFETCH(QPoint, angleDelta);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(double, scale);
    QFETCH(double, dy);
    QFETCH(double, rotation);
    Rig rig;
    DetectorWindow w(rig);
    QVERIFY(w.ok);
    // A device of its own, with the type and capabilities of a touchpad, so the detector can tell
    // this event from the primary mouse's. It must live until the event has been handled.
    const QPointingDevice pad(
        QStringLiteral("test touchpad"), 7001, QInputDevice::DeviceType::TouchPad,
        QPointingDevice::PointerType::Finger,
        QInputDevice::Capability::Position | QInputDevice::Capability::Scroll |
            QInputDevice::Capability::PixelScroll,
        5, 0);
    const DCoord pos = rig.d().pos;
    const QPointF at(300, 300);
    // The modifiers travel in the event alone. The rig's keyboard has not been told of any key, so
    // the detector must take Control and Shift from here.
    QWheelEvent wheel(at, w.detector->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton,
                      modifiers, touchpad ? Qt::ScrollUpdate : Qt::NoScrollPhase, false,
                      Qt::MouseEventNotSynthesized,
                      touchpad ? &pad : QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(w.detector, &wheel);
    rig.settle();
    QVERIFY(qFuzzyCompare(rig.d().scale, scale));
    QVERIFY(std::abs(rig.d().pos.y - pos.y - dy) < 1e-12);
    QVERIFY(std::abs(rig.d().rotAngle - rotation) < 1e-9);
  }

  void aTrackpadPinchAndRotationSumTheirSteps() {
    Rig rig;
    DetectorWindow w(rig);
    QVERIFY(w.ok);
    const QPointingDevice pad(
        QStringLiteral("test touchpad"), 7002, QInputDevice::DeviceType::TouchPad,
        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 5, 0);
    const QPointF at(400, 300);
    // The lambda imitates a two-finger gesture at one fixed point. The finger count of 2 is what
    // the controller later reports as its pointer count.
    const auto send = [&](Qt::NativeGestureType type, double value, QPointF delta = {}) {
      QNativeGestureEvent e(type, &pad, 2, at, at, w.detector->mapToGlobal(at), value, delta);
      QApplication::sendEvent(w.detector, &e);
    };
    // As X11 hands over a libinput pinch: the scale goes 1 → 1.25 → 1.5 in two steps of 0.25.
    send(Qt::BeginNativeGesture, 0);
    send(Qt::ZoomNativeGesture, 0.25);
    send(Qt::RotateNativeGesture, 10);
    send(Qt::ZoomNativeGesture, 0.25);
    send(Qt::RotateNativeGesture, 5);
    rig.settle();
    QCOMPARE(rig.gesture().pointerCount(), 2);
    // The steps are added and not multiplied: 1 + 0.25 + 0.25 = 1.5, while 1.25 × 1.25 would give
    // 1.5625.
    QVERIFY2(qFuzzyCompare(rig.d().scale, kScale * 1.5), qPrintable(rig.d().toString()));
    // Qt's steps are degrees and the controller's updates use radians, so this also covers the
    // conversion. Zoom and rotation steps alternate, and neither sum may reset the other.
    QVERIFY2(std::abs(rig.d().rotAngle - 15) < 1e-9, qPrintable(rig.d().toString()));
    // The fingers' movement pans with them: what was under `at` is under `at` + the movement.
    const DCoord held = imageAt(rig.d(), at);
    send(Qt::PanNativeGesture, 0, QPointF(-40, 25));
    rig.settle();
    QVERIFY2(near(imageAt(rig.d(), at + QPointF(-40, 25)), held), qPrintable(rig.d().toString()));
    send(Qt::EndNativeGesture, 0);
    rig.settle();
    // The end event must bring the pointer count back to 0, or the scene would stay in the
    // gesture.
    QCOMPARE(rig.gesture().pointerCount(), 0);
  }

  void twoFingersOnATouchScreenPinchAndTurn_data() {
    QTest::addColumn<bool>("batched");
    QTest::newRow("one touch event per turn") << false;
    // The platform may hand over several touch events before the controllers' turn comes.
    QTest::newRow("touch events in one turn") << true;
  }
  void twoFingersOnATouchScreenPinchAndTurn() {
    QFETCH(bool, batched);
    Rig rig;
    DetectorWindow w(rig);
    QVERIFY(w.ok);
    QPointingDevice* screen = QTest::createTouchDevice();
    const DCoord centre = rig.d().pos;
    // Two fingers 200 px apart, side by side; then 400 px apart, one above the other, about the
    // same midpoint (the view's centre): the first finger must not drag the image meanwhile.
    auto touches = QTest::touchEvent(&w.window, screen, false);
    // commit(false) delivers the event without running the event loop. The controllers' queued
    // work then piles up until settle, which is the batched case.
    touches.press(0, QPoint(300, 300)).commit(!batched);
    // The first finger is listed again without having moved, as a touch event describes all the
    // points on the screen.
    touches.move(0, QPoint(300, 300)).press(1, QPoint(500, 300)).commit(!batched);
    touches.move(0, QPoint(400, 100)).move(1, QPoint(400, 500)).commit(!batched);
    rig.settle();
    QCOMPARE(rig.gesture().pointerCount(), 2);
    // The distance between the fingers grows from 200 to 400 pixels, so the scale doubles. The
    // line from the first to the second turns from pointing right to pointing down, which is +90°.
    QVERIFY2(qFuzzyCompare(rig.d().scale, kScale * 2), qPrintable(rig.d().toString()));
    QVERIFY2(std::abs(rig.d().rotAngle - 90) < 1e-9, qPrintable(rig.d().toString()));
    // The midpoint stays at (400, 300), so any shift of the centre would come from the first
    // finger being treated as a drag.
    QVERIFY2(near(rig.d().pos, centre), describe(rig.d().pos));
    touches.release(0, QPoint(400, 100)).release(1, QPoint(400, 500)).commit(!batched);
    rig.settle();
    QCOMPARE(rig.gesture().pointerCount(), 0);
    // The first finger began as a single touch before the second one arrived. That state has to be
    // gone too, or the next touch would continue an old drag.
    QVERIFY(!rig.mouse().touchDown());
    QVERIFY(!rig.mouse().pressedButton());
  }

  void keysReachTheScenesUnlessATextFieldHasTheFocus() {
    Rig rig;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* area = new QWidget(&window);
    // A plain widget does not accept the focus by default, and the test needs a place for it
    // outside the text field.
    area->setFocusPolicy(Qt::StrongFocus);
    area->setMinimumSize(200, 200);
    layout->addWidget(field);
    layout->addWidget(area);
    // It is attached to the window and not to the area, so it can see keys whichever child has the
    // focus. It is declared last and thus destroyed before the window and the rig it refers to.
    KeyboardDetector detector(window, *rig.keyboard);
    window.show();
    window.activateWindow();
    // Qt reports a focus widget only in the active window, so the focus checks below would wait in
    // vain without this.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    area->setFocus();
    QVERIFY(waitUntil([&] { return QApplication::focusWidget() == area; }));

    const DCoord start = rig.d().pos;
    QTest::keyClick(area, Qt::Key_Down);
    rig.settle();
    // A click is a press and a release, which are two steps of 0.05 downwards.
    QVERIFY2(near(rig.d().pos, {start.y + 0.1, start.x}, 1e-12), describe(rig.d().pos));
    // Zooming in is bound to the "=" key with Control, so Shift is not needed for it.
    QTest::keyClick(area, Qt::Key_Equal, Qt::ControlModifier);
    rig.settle();
    QVERIFY(qFuzzyCompare(rig.d().scale, kScale * 1.1));
    QTest::keyClick(area, Qt::Key_Minus, Qt::ControlModifier);
    rig.settle();
    QVERIFY(qFuzzyCompare(rig.d().scale, kScale * 1.1 * 0.9));

    field->setFocus();
    QVERIFY(waitUntil([&] { return QApplication::focusWidget() == field; }));
    const SceneDescriptor typing = rig.d();
    // The text contains a minus on purpose: typed without Control it belongs to the field.
    QTest::keyClicks(field, QStringLiteral("a-b"));
    QTest::keyClick(field, Qt::Key_Left);
    // With the focus in the field even the zoom shortcut must not reach the scene, and Left must
    // move just the text cursor.
    QTest::keyClick(field, Qt::Key_Minus, Qt::ControlModifier);
    rig.settle();
    QCOMPARE(rig.d(), typing);
    // The field received what was typed, so the detector has not swallowed the keys; the two keys
    // after the text have added nothing.
    QCOMPARE(field->text(), QStringLiteral("a-b"));
  }
};

// The detectors are widgets, so a full QApplication is needed here, and with it a display
// platform.
QTEST_MAIN(TestSceneControllers)
#include "tst_scene_controllers.moc"
