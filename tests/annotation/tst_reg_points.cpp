// The registration points tool against a real session: a favourite dataset of the real server
// whose images form groups, scenes that show them as the data selector puts them there, and
// points placed by the bus's primary-button events.

#include "../data_selector/selector_client.h"
#include "content_builder.h"

#include "core/widgets/toolset_button.h"
#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"
#include "features/annotation/tools/registration/points_layer.h"
#include "features/annotation/tools/registration/reg_points_panel.h"
#include "features/annotation/toolset/tool_shortcuts.h"
#include "features/annotation/toolset/toolset_bloc.h"
#include "features/annotation/toolset/toolset_views.h"

#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;
using kestrova::testing::ContentBuilder;
using kestrova::testing::ProceduralImage;
using kestrova::testing::ServerHarness;
using selector_testing::Client;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The dataset of every session: "pair" = {a, b}, "single" = {c}, "empty" = {}, and d in no group.
struct Library {
  int dataset = 0;
  // Keys are the names "a" to "d", values the ids the server gave the images. value() yields 0 for
  // a name that is not in the map, so a misspelt name turns into a lookup of id 0 rather than an
  // error.
  QMap<QString, int> images;
};

// One logged-in client and the dataset it works on. The calls go in order: setUp() loads the
// dataset and sets the layout, show() fills the scenes, openTool() opens the tool on what they
// show. Each helper returns false when a step fails, so that the test can stop at its own QVERIFY.
struct PointsSession {
  PointsSession(const ServerHarness& server, const std::string& sid, Library library)
      : client(server, sid), library(std::move(library)) {}

  // Loads the favourite dataset and shows `count` scenes.
  bool setUp(int count) {
    points().setMultiSceneCubit(client.msCubit.get());
    // The chain stops at the first failure, so the number of scenes is set only once the dataset
    // has loaded. The last comparison makes sure the client selected this session's dataset and
    // not merely some dataset.
    return client.loadAndSettle() && client.setNumberOfScenes(count) &&
           client.msCubit->dsId() == library.dataset;
  }
  // Puts image `name` into `scene`, as the data selector does.
  bool show(int scene, const QString& name) {
    const auto* loaded = client.loaded();
    if (!loaded) return false;
    const records::ImagePtr* found = loaded->dsContent->images().find(library.images.value(name));
    if (!found) return false;
    // `found` points into the dataset content's own container, so the pointer is copied out before
    // the wait, during which that container need not stay as it is.
    const records::ImagePtr image = *found;
    client.river.sink<SceneEvent>().add<SceneEnteredEvent>(image, scene);
    // Two waits are needed. The first ends when the scene shows this very image, the second when
    // the tool has worked through the change. After the first alone a test could still read the
    // group rule of the previous image.
    return waitUntil([&] {
             const auto* shown =
                 std::get_if<SceneLoaded>(&client.msCubit->sceneBloc(scene).state());
             return shown && shown->descriptor.imgId == image->id();
           }) &&
           settle();
  }
  bool openTool() {
    // The image ids are taken at this moment, so the scenes have to be filled first. The result
    // says only that the tool is selected, which also holds when the one-group rule is broken;
    // tests read the rule from state().
    client.toolset->selectTool(ToolType::points, library.dataset, client.msCubit->imgIds());
    return settle() && points().state().toolSelected;
  }
  // Waits for three quiet looks in a row, 20 ms apart, because a single look may fall between one
  // bloc finishing and the next one starting. A busy look sets the count back to 0: quiet, quiet,
  // busy needs three more. The 10 s limit applies to each wait for idleness, not to the whole
  // call.
  bool settle() {
    for (int quiet = 0; quiet < 3;) {
      if (!waitUntil([&] { return !client.toolset->isBusy() && !points().isBusy(); }, 10s))
        return false;
      QTest::qWait(20);
      quiet = client.toolset->isBusy() || points().isBusy() ? 0 : quiet + 1;
    }
    return true;
  }
  PointToolBloc& points() { return client.toolset->pointToolBloc(); }
  const PointToolState& state() { return points().state(); }
  template <typename E>
  void publish(double x, double y, int scene) {
    // Callers give x before y, while DCoord holds y first, so the two are swapped here:
    // publish(0.3, 0.4, 0) sends DCoord{0.4, 0.3}. RegPoint, which the tests compare with, takes x
    // first.
    client.river.sink<AnnotationToolEvent>().add<E>(DCoord{y, x}, scene);
  }
  // A press and a release at one place, without a drag.
  bool click(double x, double y, int scene) {
    // True means that the tool settled, not that a point was placed. Clicks that must do nothing
    // return true as well, so a test has to look at the series afterwards.
    publish<PrimaryPanStart>(x, y, scene);
    publish<PrimaryPanEnd>(x, y, scene);
    return settle();
  }
  QList<std::shared_ptr<RegPointSeries>> series() const {
    return client.annotationRepo->getImagesPointsAnnotations(library.dataset, {});
  }
  int64_t id(const QString& name) const { return library.images.value(name); }
  // Gives nullopt in two cases: the series has an entry for the image but no point in it yet, or
  // it has no entry for the image at all. Where the difference matters, ask spans().
  std::optional<RegPoint> pointOf(const RegPointSeries& s, const QString& name) const {
    for (const auto& entry : s.points) {
      if (entry.first == id(name)) return entry.second;
    }
    return std::nullopt;
  }

  Client client;
  Library library;
};

}  // namespace

// One server serves all the tests, and each session gets a user and a dataset of its own, so
// series stored by one test do not turn up in the counts of another.
class TestRegPoints : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  // Built from m_server and therefore declared after it: members are initialised in the order of
  // their declaration.
  ContentBuilder m_content{m_server};
  int m_users = 0;

  // A new user with a new favourite dataset of the shape above.
  std::pair<std::string, Library> newSession() {
    const auto user = m_server.createUser(kestrova::server::kBasic,
                                          "points" + std::to_string(++m_users) + "@kestrova.test");
    Library library;
    library.dataset = m_content.dataset(QStringLiteral("sections %1").arg(m_users));
    const QList<int> ids = m_content.images(library.dataset, {"a", "b", "c", "d"});
    // Relies on the ids coming back in the order of the names passed above: ids[0] is stored under
    // "a", ids[3] under "d". The groups below pick their images by the same positions.
    for (int i = 0; i < ids.size(); ++i) library.images.insert(QString(QChar('a' + i)), ids[i]);
    m_content.group(library.dataset, QStringLiteral("pair"), {ids[0], ids[1]});
    m_content.group(library.dataset, QStringLiteral("single"), {ids[2]});
    m_content.group(library.dataset, QStringLiteral("empty"), {});
    m_content.favourite(m_content.userId(user.email), library.dataset);
    return {m_server.loginSid(user), library};
  }

  // A session with two scenes showing a and b and the tool open.
  std::unique_ptr<PointsSession> pairSession() {
    // Returns nullptr on failure because QVERIFY leaves the function with a plain return, which a
    // function with a result cannot do; callers check the pointer instead. Both scenes are filled
    // before the tool opens, so the tool starts with the rule met.
    auto [sid, library] = newSession();
    auto s = std::make_unique<PointsSession>(m_server, sid, library);
    if (!s->setUp(2) || !s->show(0, "a") || !s->show(1, "b") || !s->openTool()) return nullptr;
    return s;
  }

 private Q_SLOTS:
  // Qt Test runs this slot before the others and skips them all if it fails, so no test meets a
  // server that has not started.
  void initTestCase() { QVERIFY(m_server.start()); }

  // Which images the slots show when the tool opens: "" leaves a slot empty.
  void theOneGroupRule_data() {
    QTest::addColumn<QStringList>("slots");
    QTest::addColumn<bool>("met");
    QTest::addColumn<QString>("problem");
    QTest::newRow("one group") << QStringList{"a", "b"} << true << QString();
    QTest::newRow("two groups") << QStringList{"a", "c"} << false << PointToolBloc::kSeveralGroups;
    // Empty slots are passed over: b alone still counts as images of one group. Only a layout with
    // no image at all breaks the rule, as the next row shows.
    QTest::newRow("an empty slot") << QStringList{"", "b"} << true << QString();
    QTest::newRow("all slots empty") << QStringList{"", ""} << false << PointToolBloc::kNoImages;
    // The order of the slots decides which problem is reported. With d first there is no group to
    // compare with, hence kNoGroup; with a first the group is "pair" and d falls outside it, hence
    // kSeveralGroups.
    QTest::newRow("first image in no group")
        << QStringList{"d", "a"} << false << PointToolBloc::kNoGroup;
    QTest::newRow("another image in no group")
        << QStringList{"a", "d"} << false << PointToolBloc::kSeveralGroups;
  }
  void theOneGroupRule() {
    QFETCH(QStringList, slots);
    QFETCH(bool, met);
    QFETCH(QString, problem);
    auto [sid, library] = newSession();
    PointsSession s(m_server, sid, library);
    QVERIFY(s.setUp(int(slots.size())));
    for (int i = 0; i < slots.size(); ++i) {
      if (!slots[i].isEmpty()) {
        QVERIFY(s.show(i, slots[i]));
      } else {
        // The data selector may have put an image there: the user closes it.
        s.client.river.sink<MultiSceneEvent>().add<SceneClosedEvent>(i, false);
        QVERIFY(waitUntil([&] {
          return std::holds_alternative<SceneEmpty>(s.client.msCubit->sceneBloc(i).state());
        }));
      }
    }
    QVERIFY(s.openTool());
    QCOMPARE(s.state().scenesFromOneGroup, met);
    QCOMPARE(s.state().groupRuleProblem, problem);
    // With the rule broken nothing is added by a click either.
    s.points().add<AddRegPointSeriesEvent>();
    QVERIFY(s.settle());
    QCOMPARE(s.click(0.5, 0.5, 0), true);
    for (const auto& series : s.series()) {
      // This binds only in the rows where `met` is false: there no entry of any series may hold a
      // point. Where `met` is true the condition holds with or without points.
      for (const auto& entry : series->points) QVERIFY(!entry.second || met);
    }
  }

  void theRuleFollowsTheScenesAndTheLayout() {
    auto s = pairSession();
    QVERIFY(s);
    QVERIFY(s->state().scenesFromOneGroup);
    QVERIFY(s->show(1, "c"));
    QVERIFY(!s->state().scenesFromOneGroup);
    QCOMPARE(s->state().groupRuleProblem, PointToolBloc::kSeveralGroups);
    // The layout shrinks to one scene: scene 1 and its image of another group leave it.
    QVERIFY(s->client.setNumberOfScenes(1));
    QVERIFY(s->settle());
    QVERIFY(s->state().scenesFromOneGroup);
    // One entry for each slot of the layout, so after the shrink the list has a single entry and c
    // no longer counts towards the rule.
    QCOMPARE(s->points().slotImages(), (QList<std::optional<int64_t>>{s->id("a")}));
    // Closed, the tool no longer follows the scenes.
    s->client.toolset->add<ToolsetToolClosedEvent>();
    QVERIFY(s->settle());
    QVERIFY(!s->state().toolSelected);
    QVERIFY(s->client.setNumberOfScenes(2));
    // a next to d would break the rule if the tool were still listening. The value checked below
    // is the one left from before the tool was closed.
    QVERIFY(s->show(1, "d"));
    QVERIFY(s->state().scenesFromOneGroup);
  }

  void openingOnADatasetThatCannotBeReadSaysSo() {
    auto [sid, library] = newSession();
    PointsSession s(m_server, sid, library);
    QVERIFY(s.setUp(1));
    QVERIFY(s.show(0, "a"));
    // The dataset exists on the server but is not among this user's favourites. The scene goes on
    // showing a from the readable dataset, so what fails is the reading of the dataset's groups,
    // not the image.
    const int stranger = m_content.dataset(QStringLiteral("not a favourite %1").arg(m_users));
    s.client.toolset->selectTool(ToolType::points, stranger, s.client.msCubit->imgIds());
    QVERIFY(s.settle());
    // A failed read does not keep the tool from opening; the failure is reported through the same
    // field as a broken rule.
    QVERIFY(s.state().toolSelected);
    QVERIFY(!s.state().scenesFromOneGroup);
    QCOMPARE(s.state().groupRuleProblem, PointToolBloc::kFailed);
  }

  void addingTwiceWithoutAPointGivesOneSeries() {
    auto s = pairSession();
    QVERIFY(s);
    s->points().add<AddRegPointSeriesEvent>();
    // Queued without waiting for the first, so the second add meets a series that has no point yet
    // and must not make another.
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    QCOMPARE(s->series().size(), 1);
    QCOMPARE(s->state().activeAnnotationIdx, std::optional<int64_t>(0));
    const auto series = s->series().first();
    // A new series has an entry for each image of the group from the start, before any point is
    // placed; the entries are filled by later clicks.
    QCOMPARE(series->points.size(), 2);
    QVERIFY(series->spans(s->id("a")) && series->spans(s->id("b")));
    // With a point placed, the next add makes a second series and activates it.
    QVERIFY(s->click(0.5, 0.5, 0));
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    QCOMPARE(s->series().size(), 2);
    QCOMPARE(s->state().activeAnnotationIdx, std::optional<int64_t>(1));
  }

  // Each gesture in scene 0 with one series active; "x y" per event, S = press, U = drag, E =
  // release.
  void placingAPoint_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("placed");
    QTest::newRow("click inside") << "S 0.3 0.4; E 0.3 0.4" << true;
    // Coordinates are fractions of the image's width and height, and the far edge still belongs to
    // the image: 1.0 is accepted, 1.2 and -0.1 are not.
    QTest::newRow("release on the right edge") << "S 1.0 0.5; E 1.0 0.5" << true;
    QTest::newRow("release beyond the right edge") << "S 1.2 0.5; E 1.2 0.5" << false;
    QTest::newRow("press outside the image") << "S -0.1 0.5; E -0.1 0.5" << false;
    // All three places lie inside the image, so it is the drag between press and release alone
    // that keeps the point from being placed.
    QTest::newRow("press, drag, release") << "S 0.3 0.4; U 0.35 0.4; E 0.4 0.4" << false;
  }
  void placingAPoint() {
    QFETCH(QString, gesture);
    QFETCH(bool, placed);
    auto s = pairSession();
    QVERIFY(s);
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    std::optional<RegPoint> expected;
    for (const QString& step : gesture.split(u';')) {
      // "S 0.3 0.4; E 0.3 0.4" gives the steps "S 0.3 0.4" and " E 0.3 0.4". Without trimming, the
      // leading space of the second would make parts[0] empty and the release would be skipped.
      const QStringList parts = step.trimmed().split(u' ');
      const double x = parts[1].toDouble(), y = parts[2].toDouble();
      if (parts[0] == "S") s->publish<PrimaryPanStart>(x, y, 0);
      if (parts[0] == "U") s->publish<PrimaryPanUpdate>(x, y, 0);
      if (parts[0] == "E") {
        s->publish<PrimaryPanEnd>(x, y, 0);
        expected = RegPoint{x, y};
      }
    }
    QVERIFY(s->settle());
    const auto series = s->series().first();
    QCOMPARE(s->pointOf(*series, "a"), placed ? expected : std::nullopt);
    // Whatever the gesture in scene 0, the entry of the group's other image stays empty.
    QCOMPARE(s->pointOf(*series, "b"), std::nullopt);
  }

  void aSeriesCompletedOnTheGroupCountsAsFullyAnnotated() {
    auto s = pairSession();
    QVERIFY(s);
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    QVERIFY(s->click(0.2, 0.2, 0));
    QVERIFY(!s->series().first()->isFullyAnnotated());
    QVERIFY(s->click(0.6, 0.7, 1));
    const auto series = s->series().first();
    QVERIFY(series->isFullyAnnotated());
    QCOMPARE(s->pointOf(*series, "b"), (std::optional<RegPoint>(RegPoint{0.6, 0.7})));
    const PointsAnnotationStatistics stats =
        runTask(s->client.annotationRepo->getPointsAnnotationStatistics(s->library.dataset), 15s);
    QCOMPARE(stats.total, 1);
    QCOMPARE(stats.fullyAnnotated, 1);
    // The finished series is counted under "pair", the group of its images. Groups without a
    // series are listed as well, with zeros, even the one that has no images.
    QCOMPARE(stats.groups, (QList<GroupStatistics>{{QStringLiteral("pair"), 1, 1},
                                                   {QStringLiteral("single"), 0, 0},
                                                   {QStringLiteral("empty"), 0, 0}}));
  }

  void renamingAndDeleting() {
    auto s = pairSession();
    QVERIFY(s);
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    QVERIFY(s->click(0.2, 0.2, 0));
    s->points().add<AddRegPointSeriesEvent>();
    // The number in this event counts from 1, unlike activeAnnotationIdx: 2 names the series at
    // index 1, and 3 matches none of the two and changes nothing. The click above is needed for
    // there to be a second series at all.
    s->points().add<SeriesNameChangedEvent>(QStringLiteral("apex"), 2);
    s->points().add<SeriesNameChangedEvent>(QStringLiteral("nowhere"), 3);
    QVERIFY(s->settle());
    QCOMPARE(s->series().size(), 2);
    QCOMPARE(s->series()[0]->name, QString());
    QCOMPARE(s->series()[1]->name, QStringLiteral("apex"));
    // The active (second) series goes; the first becomes active.
    s->points().add<DeleteRegPointSeriesEvent>();
    QVERIFY(s->settle());
    QCOMPARE(s->series().size(), 1);
    QCOMPARE(s->state().activeAnnotationIdx, std::optional<int64_t>(0));
    s->points().add<DeleteRegPointSeriesEvent>();
    QVERIFY(s->settle());
    QVERIFY(s->series().isEmpty());
    QCOMPARE(s->state().activeAnnotationIdx, std::nullopt);
  }

  void badInputStoresNothingOnTheWrongImage() {
    auto s = pairSession();
    QVERIFY(s);
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    // Scenes outside the layout, or none at all.
    QVERIFY(s->click(0.5, 0.5, 5));
    QVERIFY(s->click(0.5, 0.5, -1));
    QVERIFY(!s->series().first()->points[0].second && !s->series().first()->points[1].second);

    // The active series is deleted behind the tool's back: its index points at nothing.
    s->client.annotationRepo->deleteAnnotation(s->series().first()->id);
    // The tool still holds the index of the deleted series. The click must neither bring that
    // series back nor start a new one.
    QVERIFY(s->click(0.5, 0.5, 0));
    QVERIFY(s->series().isEmpty());

    // The layout shrinks while the tool is open: a click in the scene that left it does nothing.
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    QVERIFY(s->client.setNumberOfScenes(1));
    QVERIFY(s->settle());
    QVERIFY(s->click(0.5, 0.5, 1));
    QCOMPARE(s->series().size(), 1);
    QCOMPARE(s->pointOf(*s->series().first(), "b"), std::nullopt);
    // Scene 0 is still in the layout, so the same series goes on taking points there, which shows
    // that the ignored click did not leave the tool stuck.
    QVERIFY(s->click(0.25, 0.5, 0));
    QCOMPARE(s->pointOf(*s->series().first(), "a"), (std::optional<RegPoint>(RegPoint{0.25, 0.5})));
  }

  void thePanelFollowsTheSeriesAndTheRule() {
    auto s = pairSession();
    QVERIFY(s);
    RegPointsPanel panel(s->points(), *s->client.localization);
    QVERIFY(panel.addButton()->isEnabled() && panel.deleteButton()->isEnabled());
    QCOMPARE(panel.problemText(), QString());
    // The list counts series from 1, and 0 stands for no series: index 0 in the tool's state shows
    // as 1 here.
    QCOMPARE(panel.seriesList()->currentValue(), 0);
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    QVERIFY(s->click(0.2, 0.2, 0));
    QCOMPARE(panel.seriesList()->currentValue(), 1);
    panel.seriesList()->openList();
    QCOMPARE(panel.seriesList()->items().size(), 1);
    QCOMPARE(panel.seriesList()->items().first()->marks(), (QList<bool>{true, false}));
    // Hovering an item keeps the list open.
    s->points().add<HoveredSeriesChangedEvent>(0);
    QVERIFY(s->settle());
    QCOMPARE(panel.seriesList()->items().size(), 1);
    QCOMPARE(panel.seriesList()->items().first()->field()->text(),
             s->client.localization->tr(QStringLiteral("points.series_name")) + "1");
    // The point on the group's other image turns every mark green.
    QVERIFY(s->click(0.4, 0.4, 1));
    panel.seriesList()->openList();
    QCOMPARE(panel.seriesList()->items().first()->marks(), (QList<bool>{true, true}));
    // Submitting the name field renames the series.
    QLineEdit* field = panel.seriesList()->items().first()->field();
    field->setText(QStringLiteral("apex"));
    // The signal is emitted directly because the panel is never shown in this test, so the field
    // has no keyboard focus to type into.
    Q_EMIT field->returnPressed();
    QVERIFY(s->settle());
    QCOMPARE(s->series().first()->name, QStringLiteral("apex"));

    // Another group in scene 1: the buttons go off, the list empties and the panel says why.
    QVERIFY(s->show(1, "c"));
    QVERIFY(!panel.addButton()->isEnabled() && !panel.deleteButton()->isEnabled());
    QCOMPARE(panel.seriesList()->currentValue(), 0);
    QCOMPARE(panel.problemText(), s->client.localization->tr(PointToolBloc::kSeveralGroups));
    // The comparison above would also pass if both texts were empty, so the text is checked on its
    // own.
    QVERIFY(!panel.problemText().isEmpty());
  }

  void labelsShowTheNameOnlyWhileHovered() {
    auto s = pairSession();
    QVERIFY(s);
    for (double x : {0.2, 0.6}) {
      s->points().add<AddRegPointSeriesEvent>();
      QVERIFY(s->settle());
      // Each series needs its point before the next add, otherwise the second add would not make a
      // new series. The points share y 0.5 and differ in x, and the second series ends up active.
      QVERIFY(s->click(x, 0.5, 0));
    }
    s->points().add<SeriesNameChangedEvent>(QStringLiteral("apex"), 2);
    QVERIFY(s->settle());

    // The layer and the input area cover the same rectangle, as in a scene.
    QWidget scene;
    scene.resize(400, 300);
    PointsLayer layer(s->points(), *s->client.annotationRepo, &scene);
    QWidget area(&scene);
    layer.setGeometry(scene.rect());
    area.setGeometry(scene.rect());
    PointHoveringRegions regions(area, layer, s->points());
    // The scene holds no view here: the image fitted at a tenth, unrotated.
    layer.setDescriptor(std::get<SceneLoaded>(s->client.msCubit->sceneBloc(0).state())
                            .descriptor.copyWith(0.5, 0.5, 0.0, 0.1));
    QVERIFY(layer.drawing());
    QCOMPARE(layer.labels()->texts(), (QStringList{"1", "2"}));

    const QList<PlacedPoint> placed = layer.placedPoints();
    QCOMPARE(placed.size(), 2);
    const auto moveTo = [&](QPointF at) {
      // Sent straight to the input area with no button held, which makes it a hover rather than a
      // drag. The returned settle() lets the tool take in the new hover before the labels are
      // read.
      QMouseEvent move(QEvent::MouseMove, at, area.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QCoreApplication::sendEvent(&area, &move);
      return s->settle();
    };
    // One pixel off in both directions, so the hover has to work near a point and not only exactly
    // on it.
    QVERIFY(moveTo(placed[1].position + QPointF(1, 1)));
    QCOMPARE(s->state().hoveredAnnotationIdx, 1);
    QCOMPARE(layer.labels()->texts(), (QStringList{"1", "2. apex"}));
    QVERIFY(moveTo(placed[0].position));
    QCOMPARE(s->state().hoveredAnnotationIdx, 0);
    QCOMPARE(layer.labels()->texts(), (QStringList{"1", "2"}));
    QVERIFY(moveTo(QPointF(390, 290)));
    // No hovered series is -1, whereas no active series is an empty optional. The place is far
    // from both points, which lie on the view's middle row at y 150.
    QCOMPARE(s->state().hoveredAnnotationIdx, -1);

    // Drawn: the active (second) series' dot is the large red one; up and left of each point,
    // where its label does not reach, the dot shows.
    QCOMPARE(s->state().activeAnnotationIdx, std::optional<int64_t>(1));
    QImage picture(layer.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    layer.render(&picture);
    // 2.5 pixels left and up is about 3.5 pixels from the centre, still inside the active dot. For
    // the inactive dot below, 4 and 4 make about 5.7 pixels, which is outside it, so the
    // transparent fill must show through.
    const QColor active = picture.pixelColor((placed[1].position - QPointF(2.5, 2.5)).toPoint());
    QVERIFY2(active.red() > 200 && active.green() < 60 && active.alpha() > 200,
             qPrintable(active.name(QColor::HexArgb)));
    const QColor outside = picture.pixelColor((placed[0].position - QPointF(4, 4)).toPoint());
    QCOMPARE(outside.alpha(), 0);

    // Scenes of two groups: nothing is drawn.
    QVERIFY(s->show(1, "c"));
    QVERIFY(!layer.drawing());
    QVERIFY(layer.labels()->texts().isEmpty());
  }

  // Where the focus is and what the scenes show when A is pressed.
  void theKeysActOnlyOutsideTextFields_data() {
    QTest::addColumn<QString>("arrange");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("scene area focused") << "" << true;
    QTest::newRow("text field focused") << "text field" << false;
    QTest::newRow("view mode") << "view mode" << false;
    QTest::newRow("two groups shown") << "two groups" << false;
    QTest::newRow("tool closed") << "closed" << false;
  }
  void theKeysActOnlyOutsideTextFields() {
    QFETCH(QString, arrange);
    QFETCH(bool, delivered);
    auto s = pairSession();
    QVERIFY(s);
    AuthCredentials expert;
    expert.role = UserRole::expert;
    s->client.settings->setCredentials(expert);
    s->client.settings->setAppMode(arrange == "view mode" ? AppMode::view : AppMode::annotation);
    if (arrange == "two groups") QVERIFY(s->show(1, "c"));
    if (arrange == "closed") {
      s->client.toolset->add<ToolsetToolClosedEvent>();
      QVERIFY(s->settle());
    }

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* scenes = new QWidget;
    scenes->setFocusPolicy(Qt::StrongFocus);
    scenes->setMinimumSize(200, 150);
    column->addWidget(field);
    column->addWidget(scenes);
    // The layout makes the window the owner of the field and the scene area. `shortcuts` is
    // declared after the window and so is destroyed first, while the area it was given still
    // exists.
    ToolShortcuts shortcuts(*scenes, *s->client.toolset, *s->client.settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QWidget* focus = arrange == "text field" ? static_cast<QWidget*>(field) : scenes;
    focus->setFocus();
    // A widget becomes the application's focus widget only once its window is active, which the
    // window system may grant late. A key sent earlier would not test where the focus is.
    QVERIFY(waitUntil([&] { return QApplication::focusWidget() == focus; }));

    QTest::keyClick(focus, Qt::Key_A);
    QVERIFY(s->settle());
    QCOMPARE(s->series().size(), delivered ? 1 : 0);
    // The letter has to arrive in the field as ordinary text: a shortcut that swallowed the key
    // without adding a series would pass the count above but fail here.
    if (arrange == "text field") QCOMPARE(field->text(), QStringLiteral("a"));
    if (!delivered) return;
    QTest::keyClick(focus, Qt::Key_X);
    QVERIFY(s->settle());
    QVERIFY(s->series().isEmpty());
  }

  void thePointsButtonNeedsASelectedDataset() {
    // A user without favourites has no dataset selected.
    const auto user = m_server.createUser(kestrova::server::kBasic, "nofavourites@kestrova.test");
    // A bare client is used because PointsSession::setUp() requires a selected favourite dataset,
    // which this user does not have.
    Client client(m_server, m_server.loginSid(user));
    client.toolset->pointToolBloc().setMultiSceneCubit(client.msCubit.get());
    QVERIFY(client.loadAndSettle());
    QCOMPARE(client.msCubit->dsId(), std::nullopt);
    ToolsetPanel panel(*client.toolset, *client.annoSpaces, *client.msCubit, *client.localization);
    const auto pointsButton = [&]() -> ToolsetButton* {
      for (ToolsetButton* b : panel.toolButtons()) {
        // Buttons are found by the tool stored in their "tool" property, so the test does not
        // depend on their order in the panel.
        if (b->property("tool").toInt() == int(ToolType::points)) return b;
      }
      return nullptr;
    };
    QVERIFY(pointsButton() && !pointsButton()->isEnabled());
    // Goes past the disabled button and asks the toolset directly. Without a dataset the request
    // must end with the pan tool active and the points tool unselected.
    client.toolset->selectTool(ToolType::points, std::nullopt, client.msCubit->imgIds());
    QVERIFY(waitUntil([&] { return !client.toolset->isBusy(); }));
    QCOMPARE(client.toolset->activeToolType(), ToolType::panScene);
    QVERIFY(!client.toolset->pointToolBloc().state().toolSelected);

    auto s = pairSession();
    QVERIFY(s);
    ToolsetPanel withDataset(*s->client.toolset, *s->client.annoSpaces, *s->client.msCubit,
                             *s->client.localization);
    // pairSession() leaves the points tool open; it is closed so that the panel offers its tool
    // buttons. If the points button were absent, `enabled` would stay false and the check would
    // fail.
    s->client.toolset->add<ToolsetToolClosedEvent>();
    QVERIFY(s->settle());
    bool enabled = false;
    for (ToolsetButton* b : withDataset.toolButtons()) {
      if (b->property("tool").toInt() == int(ToolType::points)) enabled = b->isEnabled();
    }
    QVERIFY(enabled);
  }

  void theStatisticsCard() {
    auto s = pairSession();
    QVERIFY(s);
    s->points().add<AddRegPointSeriesEvent>();
    QVERIFY(s->settle());
    // Only a gets a point, so the series is counted but not completed: 1 and 0, both in the totals
    // and under "pair".
    QVERIFY(s->click(0.2, 0.2, 0));
    const Localization& l = *s->client.localization;
    PointsAnnotationInfoCard card(*s->client.annotationRepo, s->library.dataset, l);
    QVERIFY(waitUntil([&] { return !card.loading(); }, 15s));
    QVERIFY(!card.failed());
    const QString inGroup = l.tr(QStringLiteral("points.infocard.numberInGroup"));
    const QString completedInGroup = l.tr(QStringLiteral("points.infocard.completedInGroup"));
    QCOMPARE(card.texts(), (QStringList{l.tr(QStringLiteral("points.infocard.number")) + "1",
                                        l.tr(QStringLiteral("points.infocard.completed")) + "0",
                                        "pair", inGroup + "1" + completedInGroup + "0", "single",
                                        inGroup + "0" + completedInGroup + "0", "empty",
                                        inGroup + "0" + completedInGroup + "0"}));

    // A dataset this user has not favourited cannot be read. The card must stop loading and report
    // the failure instead of showing zeros.
    const int stranger = m_content.dataset(QStringLiteral("no favourite %1").arg(m_users));
    PointsAnnotationInfoCard failing(*s->client.annotationRepo, stranger, l);
    QVERIFY(waitUntil([&] { return !failing.loading(); }, 15s));
    QVERIFY(failing.failed());
  }

  void shortcutsReachThePointsToolOnly() {
    auto s = pairSession();
    QVERIFY(s);
    s->client.toolset->add<ToolsetToolClosedEvent>();
    s->client.toolset->selectTool(ToolType::brush, s->library.dataset, {});
    QVERIFY(s->settle());
    // The event goes straight to the toolset, without ToolShortcuts and its focus checks, so this
    // covers only how the toolset passes shortcuts on. With the brush active, add must not create
    // a series.
    s->client.toolset->add<ShortcutPressedToolsetEvent>(Shortcut::add);
    QVERIFY(s->settle());
    QVERIFY(s->series().isEmpty());
    QVERIFY(s->openTool());
    s->client.toolset->add<ShortcutPressedToolsetEvent>(Shortcut::add);
    QVERIFY(s->settle());
    QCOMPARE(s->series().size(), 1);
    s->client.toolset->add<ShortcutPressedToolsetEvent>(Shortcut::remove);
    QVERIFY(s->settle());
    QVERIFY(s->series().isEmpty());
  }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output is included below, after the
// definition it needs.
QTEST_MAIN(TestRegPoints)
#include "tst_reg_points.moc"
