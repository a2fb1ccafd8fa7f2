// The brush against a real session: the scenes show images of a favourite dataset of the real
// server, the spaces are the seeded ones, and the strokes are what the bus's primary-button
// events make of them.

#include "../data_selector/selector_client.h"
#include "content_builder.h"

#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/annotation/tools/brush/brush_bloc.h"
#include "features/annotation/toolset/toolset_bloc.h"
#include "features/scene/state/scene_controller.h"

#include <QTest>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;
using kestrova::testing::ContentBuilder;
using kestrova::testing::ProceduralImage;
using kestrova::testing::ServerHarness;
using selector_testing::Client;
using testing_support::waitUntil;

namespace {

// A session with two scenes side by side, each showing one of the dataset's images through a
// controller of a 1920 × 1080 view, with the spaces loaded.
struct BrushSession {
  BrushSession(const ServerHarness& server, const std::string& sid) : client(server, sid) {}

  // Stops at the first step that fails. The brush gets both cubits before anything is loaded, and
  // it is opened last, when both scenes have an image and a controller.
  bool setUp() {
    client.spacesRepo->addMocks();
    brush().setMultiSceneCubit(client.msCubit.get());
    brush().setAnnoSpacesCubit(client.annoSpaces.get());
    client.annoSpaces->loadSpaces();
    if (!client.loadAndSettle() || !client.setNumberOfScenes(2)) return false;
    if (!waitUntil([&] { return client.annoSpaces->loaded() != nullptr; }, 5s)) return false;
    // Scene 1 gets the second image. Scene 0 is expected to show one already after loading;
    // otherwise the loop below returns false.
    if (!showImageIn(1, 1)) return false;
    for (int scene : {0, 1}) {
      SceneBloc& bloc = client.msCubit->sceneBloc(scene);
      const auto* shown = std::get_if<SceneLoaded>(&bloc.state());
      if (!shown) return false;
      controllers[scene] =
          std::make_unique<SceneController>(shown->descriptor, &bloc, client.river);
      bloc.setController(controllers[scene].get());
      // Sizes are height first: this is a view 1920 wide and 1080 high.
      controllers[scene]->updateViewSize({1080, 1920});
    }
    return openBrush();
  }
  // Puts the dataset's image number `index` into `scene`, as the data selector does.
  bool showImageIn(int scene, int index) {
    const auto* loaded = client.loaded();
    if (!loaded) return false;
    const QList<int> ids = loaded->dsContent->filteredIds();
    if (index >= ids.size()) return false;
    const records::ImagePtr* found = loaded->dsContent->images().find(ids[index]);
    if (!found) return false;
    // A copy of the image pointer is kept, because the wait below runs the event loop and the
    // looked-up entry may not stay where it was.
    const records::ImagePtr image = *found;
    client.river.sink<SceneEvent>().add<SceneEnteredEvent>(image, scene);
    return waitUntil([&] {
      const auto* shown = std::get_if<SceneLoaded>(&client.msCubit->sceneBloc(scene).state());
      return shown && shown->descriptor.imgId == image->id();
    });
  }
  bool openBrush() {
    client.toolset->selectTool(ToolType::brush, 1, {});
    return settle() && brush().state().toolSelected;
  }
  // Strokes come from events handled later, so call this between publishing and comparing. The
  // fixed wait lets queued events start before the busy flags are read.
  bool settle() {
    QTest::qWait(20);
    return waitUntil([&] { return !client.toolset->isBusy() && !brush().isBusy(); });
  }
  BrushBloc& brush() { return client.toolset->brushBloc(); }
  // Takes x first but builds the coordinate with y first. Stored points are x first again, so
  // publish(0.2, 0.3, …) comes back as the point (0.2, 0.3).
  template <typename E>
  void publish(double x, double y, int scene) {
    client.river.sink<AnnotationToolEvent>().add<E>(DCoord{y, x}, scene);
  }
  // Keeps the repository's order, which the tests rely on when they take the first or the last
  // stroke.
  QList<std::shared_ptr<BrushAnnotation>> strokes() const {
    QList<std::shared_ptr<BrushAnnotation>> out;
    for (const AnnotationPtr& a : client.annotationRepo->annotations()) {
      if (auto b = std::dynamic_pointer_cast<BrushAnnotation>(a)) out.append(b);
    }
    return out;
  }
  // Needs a scene that shows an image; std::get throws for any other state.
  int64_t imageOf(int scene) const {
    return std::get<SceneLoaded>(client.msCubit->sceneBloc(scene).state()).descriptor.imgId;
  }

  // Declared before the controllers so that it outlives them; they were built with its scene blocs
  // and river.
  Client client;
  std::unique_ptr<SceneController> controllers[2];
};

}  // namespace

class TestBrush : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  // Initialised from the server harness, so it must stay declared after it.
  ContentBuilder m_content{m_server};
  // Makes the e-mail and dataset name unique, since all tests of this class share one server.
  int m_users = 0;

  // Builds a user with a favourite dataset of two images and returns the session id of its login.
  // A new user per test keeps one test's strokes and selections out of the next.
  std::string newSession() {
    const auto user = m_server.createUser(kestrova::server::kBasic,
                                          "brush" + std::to_string(++m_users) + "@kestrova.test");
    const int dataset = m_content.dataset(QStringLiteral("slides %1").arg(m_users));
    // Large enough that a quarter scale is above the fit scale of a 1920 × 1080 view.
    m_content.images(dataset, {"a", "b"}, ProceduralImage{.width = 20000, .height = 12000});
    m_content.favourite(m_content.userId(user.email), dataset);
    return m_server.loginSid(user);
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_server.start()); }

  // The rows follow 2 × whole part of e^rad ÷ scale. For rad 2, e^2 is 7.39, cut to 7, so a
  // quarter scale gives 14 ÷ 0.25 = 56; for rad 1 at half scale, 4 ÷ 0.5 = 8.
  void theWidthRule_data() {
    QTest::addColumn<double>("rad");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("width");
    QTest::newRow("initial size at a quarter") << 2.0 << 0.25 << 56.0;
    QTest::newRow("initial size at full scale") << 2.0 << 1.0 << 14.0;
    QTest::newRow("smallest") << 1.0 << 0.5 << 8.0;
    QTest::newRow("largest") << 4.1 << 1.0 << 120.0;
  }
  void theWidthRule() {
    QFETCH(double, rad);
    QFETCH(double, scale);
    QFETCH(double, width);
    QCOMPARE(*BrushBloc::strokeWidth(rad, scale), width);
    // A zero, negative or NaN scale yields no width at all rather than an infinite or negative
    // one.
    QVERIFY(!BrushBloc::strokeWidth(rad, 0));
    QVERIFY(!BrushBloc::strokeWidth(rad, -1));
    QVERIFY(!BrushBloc::strokeWidth(rad, std::nan("")));
  }

  void strokesFollowTheSceneTheyAreDrawnIn() {
    BrushSession s(m_server, newSession());
    QVERIFY(s.setUp());
    // Two scenes at different zoom; scene 0 is the active one, the press is in scene 1.
    s.controllers[0]->setScale(1.0);
    // The image fits the view at 1080 ÷ 12000 = 0.09, the smaller of the two ratios, so 0.25 is a
    // scale the view can really take.
    s.controllers[1]->setScale(0.25);
    s.client.msCubit->activateScene(0);
    QCOMPARE(s.client.msCubit->activeSceneId(), 0);

    s.publish<PrimaryPanStart>(0.2, 0.3, 1);
    s.publish<PrimaryPanUpdate>(0.25, 0.3, 1);
    s.publish<PrimaryPanUpdate>(0.9, 0.9, 0);  // another scene: not this stroke
    s.publish<PrimaryPanEnd>(0.3, 0.3, 1);
    QVERIFY(s.settle());
    QCOMPARE(s.strokes().size(), 1);
    const auto stroke = s.strokes().first();
    // The width comes from scene 1's scale of 0.25. Had the active scene's scale of 1.0 been used,
    // it would be 14.
    QCOMPARE(stroke->width, 56.0);
    QCOMPARE(stroke->imageId, s.imageOf(1));
    // Press, move and release each add one point, in that order; the move in scene 0 adds none.
    QCOMPARE(stroke->points, (QList<QPointF>{{0.2, 0.3}, {0.25, 0.3}, {0.3, 0.3}}));
    QCOMPARE(stroke->strokeType, StrokeType::brush);
    QCOMPARE(stroke->annoClass, s.client.annoSpaces->selectedSpace()->classes[0]);

    // A press and release without movement stores two points; the eraser makes eraser strokes.
    s.brush().add<EraserSelectedEvent>();
    // The size 9.0 is above the largest allowed and is held to kMaxRad, as the check below shows.
    s.brush().add<ToolConfigChanged>(s.client.annoSpaces->selectedSpace()->classes[4], 9.0);
    QVERIFY(s.settle());
    QCOMPARE(s.brush().state().rad, BrushBloc::kMaxRad);
    s.publish<PrimaryPanStart>(0.5, 0.5, 0);
    s.publish<PrimaryPanEnd>(0.5, 0.5, 0);
    QVERIFY(s.settle());
    QCOMPARE(s.strokes().size(), 2);
    QCOMPARE(s.strokes().last()->points.size(), 2);
    QCOMPARE(s.strokes().last()->strokeType, StrokeType::eraser);
    QCOMPARE(s.strokes().last()->annoClass.name, QStringLiteral("debris"));
    QCOMPARE(s.strokes().last()->imageId, s.imageOf(0));
  }

  // Each row names a preparation for the test body to match by its text; an empty text means none.
  // The layout has scenes 0 and 1, so 5 and -1 are outside it.
  void pressesThatCannotMakeAStroke_data() {
    QTest::addColumn<QString>("arrange");
    QTest::addColumn<int>("scene");
    QTest::newRow("tool closed") << "close" << 0;
    QTest::newRow("scene outside the layout") << "" << 5;
    QTest::newRow("negative scene") << "" << -1;
    QTest::newRow("scene without a controller") << "no controller" << 1;
    QTest::newRow("scene without an image") << "empty scene" << 1;
    QTest::newRow("class of a space no longer selected") << "stale class" << 0;
  }
  void pressesThatCannotMakeAStroke() {
    QFETCH(QString, arrange);
    QFETCH(int, scene);
    BrushSession s(m_server, newSession());
    QVERIFY(s.setUp());
    if (arrange == "close") {
      s.client.toolset->add<ToolsetToolClosedEvent>();
    } else if (arrange == "no controller") {
      // The image stays in the scene; just the controller, the source of the scale, is gone.
      s.client.msCubit->sceneBloc(1).setController(nullptr);
    } else if (arrange == "empty scene") {
      s.client.msCubit->enterEmptyScene(1);
      QVERIFY(waitUntil([&] {
        return std::holds_alternative<SceneEmpty>(s.client.msCubit->sceneBloc(1).state());
      }));
    } else if (arrange == "stale class") {
      // The class belongs to space 1 while space 0 is still selected.
      s.brush().add<ToolConfigChanged>(s.client.spacesRepo->getSpaceById(1).classes[1]);
    }
    // The preparation must be handled before the press, or the press could still meet the old
    // state.
    QVERIFY(s.settle());
    s.publish<PrimaryPanStart>(0.2, 0.2, scene);
    s.publish<PrimaryPanUpdate>(0.3, 0.3, scene);
    s.publish<PrimaryPanEnd>(0.4, 0.4, scene);
    QVERIFY(s.settle());
    QVERIFY(s.strokes().isEmpty());
  }

  void aSpaceSwitchOrAClosedSceneEndsTheStroke() {
    BrushSession s(m_server, newSession());
    QVERIFY(s.setUp());
    // A class other than the background is picked, so that the fall back to the new space's
    // background can be seen after the switch.
    s.brush().add<ToolConfigChanged>(s.client.annoSpaces->selectedSpace()->classes[1]);
    QVERIFY(s.settle());
    s.publish<PrimaryPanStart>(0.2, 0.2, 0);
    s.publish<PrimaryPanUpdate>(0.3, 0.3, 0);
    // Both points have to be stored before the space changes, otherwise the count of two below
    // would depend on timing.
    QVERIFY(s.settle());
    s.client.annoSpaces->selectSpace(1);
    QVERIFY(waitUntil([&] { return s.brush().state().selectedClass.spaceId == 1; }));
    QVERIFY(s.brush().state().selectedClass.isBackground);
    // These arrive after the switch and must neither extend the old stroke nor start a new one: it
    // keeps its two points and its class from space 0.
    s.publish<PrimaryPanUpdate>(0.4, 0.4, 0);
    s.publish<PrimaryPanEnd>(0.5, 0.5, 0);
    QVERIFY(s.settle());
    QCOMPARE(s.strokes().size(), 1);
    QCOMPARE(s.strokes().first()->points.size(), 2);
    QCOMPARE(s.strokes().first()->annoClass.spaceId, 0);

    // A stroke in scene 1 whose scene then shows another image stops there.
    s.publish<PrimaryPanStart>(0.2, 0.2, 1);
    // Lets the press become a stroke while the old image is still shown; the later move and
    // release then find another image and add nothing.
    QVERIFY(s.settle());
    QVERIFY(s.showImageIn(1, 0));
    s.publish<PrimaryPanUpdate>(0.4, 0.4, 1);
    s.publish<PrimaryPanEnd>(0.5, 0.5, 1);
    QVERIFY(s.settle());
    QCOMPARE(s.strokes().size(), 2);
    QCOMPARE(s.strokes().last()->points.size(), 1);
    QCOMPARE(s.strokes().last()->annoClass.spaceId, 1);
  }
};

QTEST_MAIN(TestBrush)
#include "tst_brush.moc"
