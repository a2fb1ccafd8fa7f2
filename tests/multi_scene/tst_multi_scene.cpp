// The scenes of a session without widgets: the layouts that fit a window, the fallback when the
// window shrinks, the active scene, closing scenes, and the scene holders that outlive layout
// changes. The bus is the real one; what the holder publishes is observed there.

#include "scene_world.h"

#include "core/river_bloc/river_streams.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/split_type.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/controllers/interaction_controller_bloc.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/state/controls_cubit.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/viewfinder/viewfinder_bloc.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using Closed = QPair<int, bool>;  // scene index, selection saved
using ImageIds = QList<std::optional<int64_t>>;

Q_DECLARE_METATYPE(SplitType)

char* toString(SplitType type) {
  return qstrdup(qPrintable(splitInfo(type).picture));
}

namespace {

constexpr auto S = SplitType::single;

// The session's multi-scene holder with what it is made from, and a log of what reaches the bus.
struct Scenes : SceneWorld {
  Scenes() {
    keyboard = std::make_unique<KeyboardControllerBloc>(*toolset);
    cubit = std::make_unique<MultiSceneCubit>(*annoSpaces, *keyboard, river, *settings, *toolset);
    multiSceneEvents = river.stream<MultiSceneEvent>().listen(
        [this](const std::shared_ptr<const MultiSceneEvent>& e) {
          if (const auto* closing = dynamic_cast<const SceneClosedEvent*>(e.get()))
            closed << Closed(closing->sceneIndex, closing->saveSelection);
          else if (const auto* split = dynamic_cast<const SplitTypeChangedEvent*>(e.get()))
            splits << split->splitType;
        });
    sceneEvents =
        river.stream<SceneEvent>().listen([this](const std::shared_ptr<const SceneEvent>& e) {
          if (dynamic_cast<const EmptySceneEnteredEvent*>(e.get())) ++emptied;
        });
  }
  ~Scenes() {
    cubit->close();
    keyboard->close();
  }

  // As the layout selector does it.
  void choose(SplitType type) { river.sink<MultiSceneEvent>().add<SplitTypeChangedEvent>(type); }
  bool shows(SplitType type) const { return cubit->loaded() && cubit->loaded()->splitType == type; }
  // Scene i shows an image of the dataset, for every i of `scenes`.
  void fill(const QList<int>& scenes, int firstImageId = 100) {
    for (int i : scenes) enter(image(ds, firstImageId + i, 4000, 6000), i);
  }
  bool isLoaded(int scene) { return loadedOf(cubit->sceneBloc(scene)) != nullptr; }

  std::unique_ptr<KeyboardControllerBloc> keyboard;
  std::unique_ptr<MultiSceneCubit> cubit;
  records::DatasetPtr ds = dataset(1, QStringLiteral("Lungs"));
  QList<Closed> closed;
  QList<SplitType> splits;
  int emptied = 0;
  RiverSubscription multiSceneEvents;
  RiverSubscription sceneEvents;
};

}  // namespace

class TestMultiScene : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void beforeInitializeThereIsNoLayout() {
    Scenes s;
    QCOMPARE(s.cubit->numberOfScenes(), 0);
    QCOMPARE(s.cubit->sceneIds(), QList<int>({0}));
    QVERIFY(!s.cubit->loaded());
    QVERIFY(!s.cubit->isInitialized());
    QCOMPARE(s.cubit->viewfinderAvailable(), std::nullopt);
    QCOMPARE(s.cubit->imgIds(), ImageIds());
    // Nothing of this makes a layout.
    s.cubit->activateScene(0);
    s.cubit->updateMultiSceneSize(false, 1000, 900);
    s.choose(SplitType::twoByTwo);
    QTest::qWait(20);
    QVERIFY(!s.cubit->loaded());
    QCOMPARE(s.splits, QList<SplitType>({SplitType::twoByTwo}));

    s.cubit->initialize();
    QVERIFY(s.cubit->loaded());
    QCOMPARE(*s.cubit->loaded(), MultiSceneLoaded{});
    QCOMPARE(s.cubit->numberOfScenes(), 1);
    QCOMPARE(s.cubit->activeSceneId(), 0);
    QCOMPARE(&s.cubit->activeSceneBloc(), &s.cubit->sceneBloc(0));
    // Not known until the window's size is.
    QCOMPARE(s.cubit->viewfinderAvailable(), std::nullopt);
    QCOMPARE(s.cubit->imgIds(), ImageIds({std::nullopt}));
    QCOMPARE(s.cubit->dsId(), std::nullopt);

    s.cubit->activeSceneBoundaryOff();
    QVERIFY(!s.cubit->loaded()->showSceneBoundaries);
    s.cubit->activeSceneBoundaryOn();
    QVERIFY(s.cubit->loaded()->showSceneBoundaries);
  }

  void theLayoutsThatFitTheWindow_data() {
    QTest::addColumn<bool>("compact");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("width");
    QTest::addColumn<QList<SplitType>>("available");
    QTest::addColumn<QList<SplitType>>("viewfinder");
    using T = SplitType;
    const QList<T> upTo2x2{S,
                           T::twoInRow,
                           T::twoInCol,
                           T::twoInRowPlusOne,
                           T::onePlusTwoInRow,
                           T::twoInColPlusOne,
                           T::onePlusTwoInCol,
                           T::twoByTwo};
    QList<T> allButTwoByFour = allSplitTypes();
    allButTwoByFour.removeLast();
    // 4 × 275 > 900; 900 / 3 = 300 leaves no room for the viewfinder.
    QTest::newRow("1000 x 900") << false << 1000.0 << 900.0 << allButTwoByFour << upTo2x2;
    QTest::newRow("2000 x 2000") << false << 2000.0 << 2000.0 << allSplitTypes() << allSplitTypes();
    QTest::newRow("600 x 550: two by two at most")
        << false << 600.0 << 550.0 << upTo2x2 << QList<T>{S};
    QTest::newRow("599 x 549: one") << false << 599.0 << 549.0 << QList<T>{S} << QList<T>{S};
    QTest::newRow("800 x 800: 400 is no room") << false << 800.0 << 800.0 << upTo2x2 << QList<T>{S};
    QTest::newRow("compact 440 x 440") << true << 440.0 << 440.0 << upTo2x2 << QList<T>{S};
    QTest::newRow("440 x 440") << false << 440.0 << 440.0 << QList<T>{S} << QList<T>{S};
    QTest::newRow("compact 439 x 660")
        << true << 439.0 << 660.0 << QList<T>{S, T::twoInRow, T::threeInRow} << QList<T>{S};
    // The single layout is always there, in front.
    QTest::newRow("100 x 100") << false << 100.0 << 100.0 << QList<T>{S} << QList<T>();
  }
  void theLayoutsThatFitTheWindow() {
    QFETCH(bool, compact);
    QFETCH(double, height);
    QFETCH(double, width);
    QFETCH(QList<SplitType>, available);
    QFETCH(QList<SplitType>, viewfinder);
    Scenes s;
    s.cubit->initialize();
    s.cubit->updateMultiSceneSize(compact, height, width);
    const MultiSceneLoaded& state = *s.cubit->loaded();
    QCOMPARE(state.availableSplits, available);
    QCOMPARE(state.vfAvailableForSplits.size(), allSplitTypes().size());
    QList<SplitType> withRoom;
    for (auto it = state.vfAvailableForSplits.cbegin(); it != state.vfAvailableForSplits.cend();
         ++it) {
      if (it.value()) withRoom << it.key();
    }
    QCOMPARE(withRoom, viewfinder);
    QCOMPARE(s.cubit->viewfinderAvailable(), std::optional(viewfinder.contains(S)));
    QCOMPARE(state.splitType, S);
  }

  // Sizes a window never has for long (minimised, not laid out) say nothing.
  void sizesWithoutAreaAreIgnored() {
    Scenes s;
    s.cubit->initialize();
    s.cubit->updateMultiSceneSize(false, 2000, 2000);
    const MultiSceneLoaded before = *s.cubit->loaded();
    for (const auto& [h, w] :
         {std::pair{0.0, 0.0}, {-10.0, 900.0}, {1000.0, 0.0}, {qQNaN(), 900.0}, {1000.0, qInf()}})
      s.cubit->updateMultiSceneSize(false, h, w);
    QCOMPARE(*s.cubit->loaded(), before);
  }

  // A window too small for the layout falls back to the last layout that fits with no more
  // scenes; the scenes beyond it close keeping the selection; an active scene that is gone hands
  // over to scene 0.
  void aShrinkingWindowFallsBackAndClosesTheScenesBeyond_data() {
    QTest::addColumn<SplitType>("from");
    QTest::addColumn<int>("active");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("width");
    QTest::addColumn<SplitType>("to");
    QTest::addColumn<int>("activeAfter");
    using T = SplitType;
    QTest::newRow("2x4 in 1000 x 900")
        << T::twoByFour << 7 << 1000.0 << 900.0 << T::twoByThree << 0;
    QTest::newRow("2x4 in 700 x 600") << T::twoByFour << 2 << 700.0 << 600.0 << T::twoByTwo << 2;
    QTest::newRow("2x4 in 500 x 500") << T::twoByFour << 5 << 500.0 << 500.0 << S << 0;
    QTest::newRow("2 in a row, narrow") << T::twoInRow << 1 << 700.0 << 500.0 << T::twoInCol << 1;
    QTest::newRow("3 in a row in 2x2 room")
        << T::threeInRow << 2 << 700.0 << 600.0 << T::onePlusTwoInCol << 2;
  }
  void aShrinkingWindowFallsBackAndClosesTheScenesBeyond() {
    QFETCH(SplitType, from);
    QFETCH(int, active);
    QFETCH(double, height);
    QFETCH(double, width);
    QFETCH(SplitType, to);
    QFETCH(int, activeAfter);
    Scenes s;
    s.cubit->initialize();
    s.cubit->updateMultiSceneSize(false, 2000, 2000);
    s.choose(from);
    QTRY_VERIFY(s.shows(from));
    const int before = splitInfo(from).scenes;
    QCOMPARE(s.cubit->createdScenes(), before);
    QList<int> all;
    for (int i = 0; i < before; ++i) all << i;
    s.fill(all);
    QTRY_VERIFY(s.isLoaded(before - 1));
    s.cubit->activateScene(active);
    QCOMPARE(s.cubit->activeSceneId(), active);
    s.splits.clear();

    s.cubit->updateMultiSceneSize(false, height, width);
    QVERIFY(s.shows(to));
    const int after = splitInfo(to).scenes;
    QTRY_COMPARE(s.splits, QList<SplitType>({to}));
    QList<Closed> expected;
    for (int i = after; i < before; ++i) expected << Closed(i, true);
    QTRY_COMPARE(s.closed, expected);
    QCOMPARE(s.cubit->activeSceneId(), activeAfter);
    QCOMPARE(s.cubit->numberOfScenes(), after);
    for (int i = 0; i < before; ++i) QTRY_COMPARE(s.isLoaded(i), i < after);
    QTRY_COMPARE(s.emptied, before - after);
    // The holders stay for a larger layout later.
    QCOMPARE(s.cubit->createdScenes(), before);
  }

  void leavingTwoByTwoWithScene3ActiveForTwoInARowActivatesScene0() {
    Scenes s;
    s.cubit->initialize();
    s.choose(SplitType::twoByTwo);
    QTRY_VERIFY(s.shows(SplitType::twoByTwo));
    s.cubit->activateScene(3);
    QCOMPARE(s.cubit->activeSceneId(), 3);
    s.choose(SplitType::twoInRow);
    QTRY_VERIFY(s.shows(SplitType::twoInRow));
    QCOMPARE(s.cubit->activeSceneId(), 0);
    QCOMPARE(&s.cubit->activeSceneBloc(), &s.cubit->sceneBloc(0));
    QTRY_COMPARE(s.closed, QList<Closed>({{2, true}, {3, true}}));
  }

  void activation() {
    Scenes s;
    s.cubit->initialize();
    s.choose(SplitType::twoInRow);
    QTRY_VERIFY(s.shows(SplitType::twoInRow));
    QSignalSpy changes(s.cubit.get(), &StateHolder::stateChanged);
    QList<int> actives;
    for (int request : {0, 1, 0, 1, 1, 2, -1, 8, 0}) {
      s.cubit->activateScene(request);
      actives << s.cubit->activeSceneId();
    }
    // The request for the scene active just before counts (0, 1, 0 ends with 0); the one for
    // the active scene and those outside the layout do not.
    QCOMPARE(actives, QList<int>({0, 1, 0, 1, 1, 1, 1, 1, 0}));
    QCOMPARE(changes.count(), 4);

    // A tap on a scene reaches the layout through the scene's holder.
    s.cubit->sceneBloc(1).add<ActivateSceneEvent>();
    QTRY_COMPARE(s.cubit->activeSceneId(), 1);
    // So does panning in it.
    s.fill({0});
    QTRY_VERIFY(s.isLoaded(0));
    SceneController controller(loadedOf(s.cubit->sceneBloc(0))->descriptor, &s.cubit->sceneBloc(0),
                               s.river);
    controller.updateViewSize({500, 500});
    QTRY_COMPARE(s.cubit->activeSceneId(), 0);
    s.cubit->activateScene(1);
    controller.setScale(0.5);
    controller.move(0.01, 0);
    QTRY_COMPARE(s.cubit->activeSceneId(), 0);
  }

  // The holders of a scene index are made once: a scene that leaves the layout and comes back has
  // the same holders, shows nothing, and reopens an image in the view it had.
  void aScenesHoldersOutliveLayoutChanges() {
    Scenes s;
    s.cubit->initialize();
    s.choose(SplitType::twoByTwo);
    QTRY_VERIFY(s.shows(SplitType::twoByTwo));
    SceneBloc* scene3 = &s.cubit->sceneBloc(3);
    InteractionControllerBloc* input3 = &s.cubit->interactionController(3);
    ControlsCubit* controls3 = &s.cubit->controls(3);
    CursorBloc* cursor3 = &s.cubit->cursor(3);
    ViewfinderBloc* viewfinder3 = &s.cubit->viewfinder(3);

    const auto image = s.image(s.ds, 42, 40'000, 60'000);
    s.enter(image, 3);
    QTRY_VERIFY(s.isLoaded(3));
    SceneController controller(loadedOf(*scene3)->descriptor, scene3, s.river);
    controller.updateViewSize({600, 800});
    controller.setScale(0.3);
    controller.setRotation(-90);
    const SceneDescriptor panned = controller.descriptor();

    s.choose(SplitType::single);
    QTRY_VERIFY(s.shows(SplitType::single));
    QTRY_VERIFY(!s.isLoaded(3));
    s.choose(SplitType::twoByTwo);
    QTRY_VERIFY(s.shows(SplitType::twoByTwo));
    QCOMPARE(&s.cubit->sceneBloc(3), scene3);
    QCOMPARE(&s.cubit->interactionController(3), input3);
    QCOMPARE(&s.cubit->controls(3), controls3);
    QCOMPARE(&s.cubit->cursor(3), cursor3);
    QCOMPARE(&s.cubit->viewfinder(3), viewfinder3);
    QVERIFY(!s.isLoaded(3));
    QCOMPARE(scene3->getLoadedScene(42), std::optional(panned));

    s.enter(image, 3);
    QTRY_VERIFY(s.isLoaded(3));
    QCOMPARE(loadedOf(*scene3)->descriptor, panned);
  }

  void closingScenes() {
    Scenes s;
    s.cubit->initialize();
    s.choose(SplitType::twoByThree);
    QTRY_VERIFY(s.shows(SplitType::twoByThree));
    QSignalSpy imagesChanged(s.cubit.get(), &MultiSceneCubit::sceneImagesChanged);
    const auto other = s.dataset(2, QStringLiteral("Other"));
    s.enter(s.image(s.ds, 10, 4000, 4000), 0);
    s.enter(s.image(s.ds, 11, 4000, 4000), 1);
    s.enter(s.image(other, 10, 4000, 4000), 2);
    s.enter(s.image(s.ds, 12, 4000, 4000), 4);
    // Scene 3 shows nothing; scene 5 leaves its image to the last.
    const ImageIds shown{10, 11, 10, std::nullopt, 12, std::nullopt};
    QTRY_COMPARE(s.cubit->sceneImages(), shown);
    QCOMPARE(s.cubit->imgIds(), shown);
    QVERIFY(imagesChanged.count() >= 1);

    // The filter of the first dataset keeps image 12 only: its other scenes close; the other
    // dataset's image 10 stays.
    s.cubit->closeAllIrrelevantScenes(1, {12, 99});
    QTRY_COMPARE(s.closed, QList<Closed>({{0, false}, {1, false}}));
    QTRY_COMPARE(s.cubit->imgIds(),
                 ImageIds({std::nullopt, std::nullopt, 10, std::nullopt, 12, std::nullopt}));
    QTRY_COMPARE(s.emptied, 2);

    // An image the dataset no longer has: the scene empties without a word on the bus.
    s.cubit->enterEmptyScene(4);
    QTRY_VERIFY(!s.isLoaded(4));
    QTest::qWait(20);
    QCOMPARE(s.closed.size(), 2);

    s.closed.clear();
    s.enter(s.image(s.ds, 13, 4000, 4000), 5);
    QTRY_VERIFY(s.isLoaded(5));
    s.cubit->closeAllScenes();
    QTRY_COMPARE(s.closed, QList<Closed>({{2, false}, {5, false}}));
    QTRY_COMPARE(s.cubit->imgIds(), ImageIds(6, std::nullopt));
  }

  void closingEndsEveryScenesHolders() {
    Scenes s;
    s.cubit->initialize();
    s.choose(SplitType::threeInRow);
    QTRY_VERIFY(s.shows(SplitType::threeInRow));
    QList<StateHolder*> holders;
    for (int i = 0; i < 3; ++i) {
      holders << &s.cubit->sceneBloc(i) << &s.cubit->sceneBloc(i).presentation()
              << &s.cubit->interactionController(i) << &s.cubit->controls(i) << &s.cubit->cursor(i)
              << &s.cubit->viewfinder(i);
    }
    s.cubit->close();
    for (StateHolder* holder : holders) QVERIFY(holder->isClosed());
    QVERIFY(s.cubit->isClosed());
    // The bus goes on; the closed holders hear nothing of it.
    s.choose(SplitType::single);
    s.fill({0});
    QTest::qWait(20);
    QVERIFY(s.shows(SplitType::threeInRow));
    QVERIFY(!s.isLoaded(0));
  }
};

QTEST_MAIN(TestMultiScene)
#include "tst_multi_scene.moc"
