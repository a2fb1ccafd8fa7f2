// The polygon tool against a real session: the scenes show images of a favourite dataset of the
// real server, the spaces are the seeded ones, and the polygons are what the bus's presses make
// of them.

#include "../data_selector/selector_client.h"
#include "content_builder.h"

#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/annotation/custom_cursor/cursor_layer.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/annotation/tools/polygon/polygon_tool_bloc.h"
#include "features/annotation/toolset/toolset_bloc.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_controller.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using kestrova::testing::ContentBuilder;
using kestrova::testing::ProceduralImage;
using kestrova::testing::ServerHarness;
using selector_testing::Client;
using testing_support::waitUntil;

namespace {

// A session with two scenes side by side, scene 0 showing the dataset's image "a" and scene 1 its
// image "b", each through a controller of a 1920 × 1080 view, with the spaces loaded and the
// polygon tool open.
struct PolygonSession {
  PolygonSession(const ServerHarness& server, const std::string& sid) : client(server, sid) {}

  bool setUp() {
    client.spacesRepo->addMocks();
    polygon().setMultiSceneCubit(client.msCubit.get());
    polygon().setAnnoSpacesCubit(client.annoSpaces.get());
    client.annoSpaces->loadSpaces();
    if (!client.loadAndSettle() || !client.setNumberOfScenes(2)) return false;
    if (!waitUntil([&] { return client.annoSpaces->loaded() != nullptr; }, 5s)) return false;
    if (!showImageIn(1, 1)) return false;
    for (int scene : {0, 1}) {
      SceneBloc& bloc = client.msCubit->sceneBloc(scene);
      const auto* shown = std::get_if<SceneLoaded>(&bloc.state());
      if (!shown) return false;
      controllers[scene] =
          std::make_unique<SceneController>(shown->descriptor, &bloc, client.river);
      bloc.setController(controllers[scene].get());
      controllers[scene]->updateViewSize({1080, 1920});
    }
    client.toolset->selectTool(ToolType::polygon, 1, {});
    return settle() && polygon().state().toolSelected &&
           polygon().state().selectedClass.spaceId == *client.annoSpaces->selectedSpaceId();
  }
  // Puts the dataset's image number `index` into `scene`, as the data selector does.
  bool showImageIn(int scene, int index) {
    const auto* loaded = client.loaded();
    if (!loaded) return false;
    const QList<int> ids = loaded->dsContent->filteredIds();
    if (index >= ids.size()) return false;
    const records::ImagePtr* found = loaded->dsContent->images().find(ids[index]);
    if (!found) return false;
    const records::ImagePtr image = *found;
    client.river.sink<SceneEvent>().add<SceneEnteredEvent>(image, scene);
    return waitUntil([&] {
      const auto* shown = std::get_if<SceneLoaded>(&client.msCubit->sceneBloc(scene).state());
      return shown && shown->descriptor.imgId == image->id();
    });
  }
  bool settle() {
    QTest::qWait(20);
    return waitUntil([&] { return !client.toolset->isBusy() && !polygon().isBusy(); });
  }
  PolygonToolBloc& polygon() { return client.toolset->polygonToolBloc(); }
  void press(DCoord at, int scene) {
    client.river.sink<AnnotationToolEvent>().add<PrimaryPanStart>(at, scene);
  }
  // Presses in turn, then waits for the tool.
  bool pressAll(const QList<DCoord>& places, int scene) {
    for (const DCoord& at : places) press(at, scene);
    return settle();
  }
  QList<std::shared_ptr<PolygonAnnotation>> polygons() const {
    QList<std::shared_ptr<PolygonAnnotation>> out;
    for (const AnnotationPtr& a : client.annotationRepo->annotations()) {
      if (auto p = std::dynamic_pointer_cast<PolygonAnnotation>(a)) out.append(p);
    }
    return out;
  }
  QList<std::shared_ptr<PolygonAnnotation>> polygonsOn(int64_t imageId) const {
    QList<std::shared_ptr<PolygonAnnotation>> out;
    for (const auto& p : polygons()) {
      if (p->imageId == imageId) out.append(p);
    }
    return out;
  }
  int64_t imageOf(int scene) const {
    return std::get<SceneLoaded>(client.msCubit->sceneBloc(scene).state()).descriptor.imgId;
  }

  Client client;
  std::unique_ptr<SceneController> controllers[2];
};

const QList<DCoord> kTriangle{{0.3, 0.3}, {0.3, 0.6}, {0.6, 0.45}};  // (y, x)

}  // namespace

class TestPolygon : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  ContentBuilder m_content{m_server};
  int m_users = 0;

  std::string newSession(int width = 20000, int height = 12000) {
    const auto user = m_server.createUser(kestrova::server::kBasic,
                                          "polygon" + std::to_string(++m_users) + "@kestrova.test");
    const int dataset = m_content.dataset(QStringLiteral("slides %1").arg(m_users));
    m_content.images(
        dataset, {ProceduralImage{.name = QStringLiteral("a"), .width = width, .height = height},
                  ProceduralImage{.name = QStringLiteral("b"), .width = width, .height = height}});
    m_content.favourite(m_content.userId(user.email), dataset);
    return m_server.loginSid(user);
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_server.start()); }

  // A press closes the polygon when it is less than 10 screen pixels from the first vertex, along
  // either axis, whatever the image's size and shape and the scene's zoom and turn. Scene 1 is
  // pressed while scene 0, at another zoom, is the active one.
  void closingIsTheSameDistanceOnEveryScreen_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::newRow("large at a quarter") << 20000 << 12000 << 0.25 << 0.0;
    QTest::newRow("large at full scale") << 20000 << 12000 << 1.0 << 0.0;
    QTest::newRow("narrow and tall at a half") << 6000 << 40000 << 0.5 << 0.0;
    QTest::newRow("small near its fit") << 3000 << 2000 << 0.6 << 0.0;
    QTest::newRow("wide, turned") << 30000 << 8000 << 0.3 << 30.0;
  }
  void closingIsTheSameDistanceOnEveryScreen() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, scale);
    QFETCH(double, angle);
    PolygonSession s(m_server, newSession(width, height));
    QVERIFY(s.setUp());
    s.controllers[0]->setScale(1.0);
    s.controllers[1]->setScale(scale);
    s.controllers[1]->setRotation(angle);
    s.client.msCubit->activateScene(0);
    QVERIFY(s.settle());
    const double shownScale = s.controllers[1]->descriptor().scale;
    QVERIFY(std::abs(shownScale - scale) < 1e-9);
    // Normalised offsets of `px` screen pixels along the image's x and y.
    const auto alongX = [&](DCoord p, double px) {
      return DCoord{p.y, p.x + px / (width * shownScale)};
    };
    const auto alongY = [&](DCoord p, double px) {
      return DCoord{p.y + px / (height * shownScale), p.x};
    };
    const DCoord first = kTriangle.first();

    // 11 pixels off: a fourth vertex; 9 pixels off: closed, the press not a vertex.
    QVERIFY(s.pressAll(kTriangle, 1));
    QVERIFY(s.pressAll({alongY(first, 11)}, 1));
    QCOMPARE(s.polygons().size(), 1);
    QCOMPARE(s.polygons().first()->points.size(), 4);
    QVERIFY(!s.polygons().first()->closed);
    QVERIFY(s.pressAll({alongX(first, 9)}, 1));
    auto closed = s.polygons().first();
    QVERIFY(closed->closed);
    QCOMPARE(closed->points.size(), 5);
    QCOMPARE(closed->points.last(), first);
    QCOMPARE(closed->imageId, s.imageOf(1));
    QVERIFY(s.polygon().state().startingNewPolygon);
    QVERIFY(!s.polygon().state().open);

    // The other axis the other way round.
    QVERIFY(s.pressAll(kTriangle, 1));
    QVERIFY(s.pressAll({alongX(first, 11)}, 1));
    QCOMPARE(s.polygons().last()->points.size(), 4);
    QVERIFY(s.pressAll({alongY(first, -9)}, 1));
    QCOMPARE(s.polygons().size(), 2);
    QVERIFY(s.polygons().last()->closed);
    QCOMPARE(s.polygons().last()->points.size(), 5);
  }

  // The open polygon is the only one a press extends, and only from a scene showing its image.
  void aPressOnAnotherImageNeverExtendsAPolygonThere() {
    PolygonSession s(m_server, newSession());
    QVERIFY(s.setUp());
    const int64_t a = s.imageOf(0), b = s.imageOf(1);
    // A polygon left open on b when add mode is chosen again.
    QVERIFY(s.pressAll({{0.5, 0.5}, {0.5, 0.6}}, 1));
    s.polygon().add<PolygonAddModeEvent>();
    QVERIFY(s.settle());
    QVERIFY(s.polygon().state().startingNewPolygon);
    QVERIFY(s.pressAll({{0.2, 0.2}, {0.2, 0.3}}, 0));
    QCOMPARE(s.polygon().state().open->imageId, a);

    // Presses on b while a's polygon is open and shown: b's open polygon gains nothing and no
    // new polygon starts there.
    QVERIFY(s.pressAll({{0.5, 0.7}, {0.6, 0.7}, {0.5, 0.5}}, 1));
    QCOMPARE(s.polygonsOn(b).size(), 1);
    QCOMPARE(s.polygonsOn(b).first()->points.size(), 2);
    QCOMPARE(s.polygonsOn(a).first()->points.size(), 2);

    // Back on a the same polygon grows and closes.
    QVERIFY(s.pressAll({{0.3, 0.25}, {0.2, 0.2}}, 0));
    QCOMPARE(s.polygonsOn(a).size(), 1);
    QVERIFY(s.polygonsOn(a).first()->closed);
    QCOMPARE(s.polygonsOn(a).first()->points.size(), 4);
    QCOMPARE(s.polygonsOn(b).first()->points.size(), 2);
  }

  // The line from the open polygon's last vertex to the pointer, on the scene of its image only,
  // while the polygon has two vertices or more.
  void theRubberBandRunsFromTheLastVertexToThePointer() {
    PolygonSession s(m_server, newSession());
    QVERIFY(s.setUp());
    AuthCredentials annotator;
    annotator.role = UserRole::expert;
    s.client.settings->setCredentials(annotator);
    s.client.settings->setAppMode(AppMode::annotation);
    QCOMPARE(s.client.settings->appMode(), AppMode::annotation);
    s.controllers[1]->setScale(0.5);
    std::unique_ptr<CursorLayer> layers[2];
    for (int scene : {0, 1}) {
      PresentationBloc& presentation = s.client.msCubit->sceneBloc(scene).presentation();
      presentation.add<ToolsLockingButtonPressed>();
      QVERIFY(waitUntil([&] { return presentation.state().toolsActive; }));
      layers[scene] = std::make_unique<CursorLayer>(
          s.client.msCubit->cursor(scene), *s.client.toolset, s.client.toolset->brushBloc(),
          presentation, *s.client.settings);
      layers[scene]->resize(1920, 1080);
      layers[scene]->setDescriptor(s.controllers[scene]->descriptor());
      s.client.msCubit->cursor(scene).add<CursorEvent>(QPointF(500, 400));
    }
    QVERIFY(waitUntil([&] { return s.client.msCubit->cursor(1).state().position.x() == 500; }));
    QVERIFY(s.pressAll({kTriangle[0]}, 1));
    QVERIFY(!layers[1]->rubberBand());
    QVERIFY(s.pressAll({kTriangle[1]}, 1));
    const std::optional<QLineF> band = layers[1]->rubberBand();
    QVERIFY(band);
    const QPointF last = imageToView(s.controllers[1]->descriptor(), {1080, 1920}, kTriangle[1]);
    QVERIFY(QLineF(band->p1(), last).length() < 1e-6);
    QCOMPARE(band->p2(), QPointF(500, 400));
    QVERIFY(!layers[0]->rubberBand());
    // The pointer leaving the scene takes the line with it.
    s.client.msCubit->cursor(1).add<CursorEvent>(
        QPointF(CursorState::kOutside, CursorState::kOutside));
    QVERIFY(waitUntil([&] { return !layers[1]->rubberBand(); }));
    s.client.msCubit->cursor(1).add<CursorEvent>(QPointF(600, 400));
    QVERIFY(waitUntil([&] { return layers[1]->rubberBand().has_value(); }));
    // Closed: gone.
    QVERIFY(s.pressAll({kTriangle[2], kTriangle[0]}, 1));
    QVERIFY(s.polygons().first()->closed);
    QVERIFY(!layers[1]->rubberBand());
  }

  // Presses that must store nothing on the wrong image and leave the tool working.
  void badInput_data() {
    QTest::addColumn<QString>("arrange");
    QTest::newRow("press outside the image") << "outside";
    QTest::newRow("a near press on two vertices adds a third") << "two vertices";
    QTest::newRow("scene closed mid-polygon") << "scene closed";
    QTest::newRow("space switched mid-polygon") << "space switched";
    QTest::newRow("layout changed mid-polygon") << "layout changed";
    QTest::newRow("scene without a positive scale") << "no scale";
    QTest::newRow("delete mode") << "delete mode";
    QTest::newRow("move mode") << "move mode";
    QTest::newRow("another tool replaces it") << "replaced";
  }
  void badInput() {
    QFETCH(QString, arrange);
    PolygonSession s(m_server, newSession());
    QVERIFY(s.setUp());
    const int64_t a = s.imageOf(0), b = s.imageOf(1);
    const DCoord first{0.5, 0.5};
    // A polygon on b, open with two vertices.
    QVERIFY(s.pressAll({first, {0.5, 0.7}}, 1));
    QCOMPARE(s.polygonsOn(b).size(), 1);
    const auto open = s.polygonsOn(b).first();

    if (arrange == "outside") {
      QVERIFY(s.pressAll({{0.5, 1.2}, {-0.1, 0.5}, {0.5, -0.01}}, 1));
      QCOMPARE(open->points.size(), 2);
      QVERIFY(s.pressAll({{1.5, 1.5}}, 0));
      QVERIFY(s.polygonsOn(a).isEmpty());
      QVERIFY(s.pressAll({{0.7, 0.6}}, 1));  // the tool still works
      QCOMPARE(open->points.size(), 3);
    } else if (arrange == "two vertices") {
      QVERIFY(s.pressAll({first}, 1));
      QVERIFY(!open->closed);
      QCOMPARE(open->points.size(), 3);
      QVERIFY(s.pressAll({first}, 1));  // now it closes
      QVERIFY(s.polygonsOn(b).first()->closed);
    } else if (arrange == "scene closed") {
      s.client.msCubit->enterEmptyScene(1);
      QVERIFY(waitUntil([&] {
        return std::holds_alternative<SceneEmpty>(s.client.msCubit->sceneBloc(1).state());
      }));
      QVERIFY(s.pressAll({{0.6, 0.6}}, 1));
      QCOMPARE(s.polygons().size(), 1);
      // b is shown nowhere now: a press on a starts a polygon there and leaves b's alone.
      QVERIFY(s.pressAll({{0.2, 0.2}}, 0));
      QCOMPARE(s.polygonsOn(a).size(), 1);
      QCOMPARE(s.polygonsOn(a).first()->points.size(), 1);
      QCOMPARE(open->points.size(), 2);
    } else if (arrange == "space switched") {
      s.client.annoSpaces->selectSpace(1);
      QVERIFY(waitUntil([&] { return s.polygon().state().selectedClass.spaceId == 1; }));
      QVERIFY(s.settle());
      QVERIFY(!s.polygon().state().open);
      QVERIFY(s.pressAll({{0.6, 0.6}}, 1));
      QCOMPARE(open->points.size(), 2);
      QCOMPARE(s.polygonsOn(b).size(), 2);
      QCOMPARE(s.polygonsOn(b).last()->annoClass.spaceId, 1);
      QCOMPARE(s.polygonsOn(b).first()->annoClass.spaceId, 0);
    } else if (arrange == "layout changed") {
      QVERIFY(s.client.setNumberOfScenes(1));
      QVERIFY(s.pressAll({{0.6, 0.6}}, 1));  // no longer in the layout
      QCOMPARE(s.polygons().size(), 1);
      QVERIFY(s.pressAll({{0.2, 0.2}}, 0));
      QCOMPARE(s.polygonsOn(a).size(), 1);
      QCOMPARE(open->points.size(), 2);
    } else if (arrange == "no scale") {
      s.client.msCubit->sceneBloc(1).setController(nullptr);
      QVERIFY(s.pressAll({{0.6, 0.6}, first}, 1));
      QCOMPARE(s.polygons().size(), 1);
      QCOMPARE(open->points.size(), 2);
    } else if (arrange == "delete mode" || arrange == "move mode") {
      if (arrange == "delete mode")
        s.polygon().add<PolygonDeleteModeEvent>();
      else
        s.polygon().add<PolygonMoveModeEvent>();
      QVERIFY(s.settle());
      QVERIFY(s.pressAll({{0.6, 0.6}, first}, 1));
      QVERIFY(s.pressAll({{0.2, 0.2}}, 0));
      QCOMPARE(s.polygons().size(), 1);
      QCOMPARE(open->points.size(), 2);
      QVERIFY(!open->closed);
    } else if (arrange == "replaced") {
      s.client.toolset->selectTool(ToolType::brush, 1, {});
      QVERIFY(s.settle());
      QVERIFY(!s.polygon().state().toolSelected);
      QVERIFY(s.pressAll({{0.6, 0.6}}, 1));
      QVERIFY(s.pressAll({{0.2, 0.2}}, 0));
      QCOMPARE(s.polygons().size(), 1);
      QCOMPARE(open->points.size(), 2);
    }
    // Whatever happened, no polygon on a holds a vertex pressed on b, nor the other way round.
    for (const auto& p : s.polygonsOn(a)) QVERIFY(!p->points.contains(first));
    for (const auto& p : s.polygons()) QVERIFY(p->imageId == a || p->imageId == b);
  }
};

QTEST_MAIN(TestPolygon)
#include "tst_polygon.moc"
