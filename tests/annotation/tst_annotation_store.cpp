// The annotation store: ids, replacing, the observed lists of each kind and image, the point
// series' queries, and the statistics over a real server's favourite dataset and its groups.

#include "content_builder.h"
#include "server_harness.h"

#include "core/async/errors.h"
#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "features/annotation/space/anno_space_repository.h"
#include "features/annotation/store/annotation_repository.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using testing_support::runTask;

namespace {

// A store over a data repository that no server answers (for everything but the statistics).
struct OfflineStore {
  OfflineStore()
      : dataRepo(AuthCredentials{}, ServiceConnectionConfig{QStringLiteral("localhost"), 1, true}),
        repo(dataRepo) {}
  // Closed while repo still exists, as the members are destroyed only after this body.
  ~OfflineStore() { dataRepo.close(); }
  // Declared before repo, which is built from it, and so destroyed after it.
  DataRepository dataRepo;
  AnnotationRepository repo;
};

// Only space and id are set; the test of class equality below shows that the name does not count
// in the comparison.
AnnoClass classOf(int64_t space, int64_t id) {
  AnnoClass c;
  c.spaceId = space;
  c.id = id;
  return c;
}

}  // namespace

class TestAnnotationStore : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  // Built from m_server, so it must stay declared below it.
  ContentBuilder m_content{m_server};

 private Q_SLOTS:
  // Each annotation is added before the next is created, and the ids run 1, 2, 3 across the three
  // kinds. With 3 deleted, 1 and 2 remain and the next id is 3 again.
  void idsAreSharedByAllKindsAndReusedAfterDeletingTheNewest() {
    OfflineStore s;
    auto brush =
        s.repo.createBrushAnnotation({{0.1, 0.1}}, classOf(0, 1), 3, 5, StrokeType::brush, 4);
    QCOMPARE(brush->id, 1);
    s.repo.addAnnotation(brush);
    auto polygon = s.repo.createPolygon(classOf(0, 2), 3, 5, {{0.2, 0.2}});
    QCOMPARE(polygon->id, 2);
    QVERIFY(!polygon->closed);
    s.repo.addAnnotation(polygon);
    auto series = s.repo.createEmptyPointSeries(3, {5, 7});
    QCOMPARE(series->id, 3);
    QCOMPARE(series->name, QString());
    s.repo.addAnnotation(series);
    s.repo.deleteAnnotation(3);
    QCOMPARE(s.repo.createEmptyPointSeries(3, {5})->id, 3);
    s.repo.deleteAnnotation(42);  // unknown: nothing happens
    // The brush stroke and the polygon. The series made after the deletion is not counted, as
    // creating one does not store it.
    QCOMPARE(s.repo.annotations().size(), 2);
  }

  // Two strokes are stored, then the first is extended and added again under its id, which must
  // leave two strokes.
  void addingAnExistingIdReplacesItAtTheEndAndTellsItsImage() {
    OfflineStore s;
    auto first = s.repo.createBrushAnnotation({{0, 0}}, classOf(0, 1), 3, 5, StrokeType::brush, 4);
    s.repo.addAnnotation(first);
    auto second =
        s.repo.createBrushAnnotation({{1, 1}}, classOf(0, 1), 3, 5, StrokeType::eraser, 4);
    s.repo.addAnnotation(second);
    ObservableAnnotations* brushes = s.repo.getListenableAnnotations<BrushAnnotation>(3, 5);
    QVERIFY(brushes);
    // Asking again gives the same object, so those who watch one kind on one image share one list.
    QCOMPARE(brushes, s.repo.getListenableAnnotations<BrushAnnotation>(3, 5));
    QCOMPARE(brushes->value().size(), 2);
    // Attached after both additions, so it counts the replacement alone.
    QSignalSpy changed(brushes, &ObservableAnnotations::valueChanged);

    first->points.append({0.5, 0.5});
    s.repo.addAnnotation(first->finish());
    QCOMPARE(s.repo.annotations().size(), 2);
    // The order goes from first, second to second, first.
    QCOMPARE(s.repo.annotations().last()->id, first->id);
    QCOMPARE(brushes->as<BrushAnnotation>().last()->points.size(), 2);
    QCOMPARE(changed.size(), 1);  // one fresh list, in which the stroke never went missing
    // Lists are observed per concrete kind; the common base gets null here, though
    // getImageAnnotations() takes it.
    QVERIFY(!s.repo.getListenableAnnotations<ImageAnnotation>(3, 5));
  }

  // Each row adds one annotation to dataset 3 and gives the changes expected in the three lists
  // observed on image 5.
  void observersHearOnlyTheirKindAndImage_data() {
    QTest::addColumn<int>("kind");  // 0 brush, 1 polygon, 2 series
    QTest::addColumn<qint64>("image");
    QTest::addColumn<int>("brushChanges");
    QTest::addColumn<int>("polygonChanges");
    QTest::addColumn<int>("seriesChanges");
    QTest::newRow("brush on the image") << 0 << qint64(5) << 1 << 0 << 0;
    QTest::newRow("polygon on the image") << 1 << qint64(5) << 0 << 1 << 0;
    // The series spans the named image and image 9; spanning the observed image is enough to be
    // heard there.
    QTest::newRow("series over the image") << 2 << qint64(5) << 0 << 0 << 1;
    QTest::newRow("brush on another image") << 0 << qint64(6) << 0 << 0 << 0;
    QTest::newRow("series over another image") << 2 << qint64(6) << 0 << 0 << 0;
  }
  void observersHearOnlyTheirKindAndImage() {
    QFETCH(int, kind);
    QFETCH(qint64, image);
    QFETCH(int, brushChanges);
    QFETCH(int, polygonChanges);
    QFETCH(int, seriesChanges);
    OfflineStore s;
    // The three lists are requested while the store is empty, so the changes counted come from the
    // one annotation added and deleted below.
    QSignalSpy brushes(s.repo.getListenableAnnotations<BrushAnnotation>(3, 5),
                       &ObservableAnnotations::valueChanged);
    QSignalSpy polygons(s.repo.getListenableAnnotations<PolygonAnnotation>(3, 5),
                        &ObservableAnnotations::valueChanged);
    QSignalSpy series(s.repo.getListenableAnnotations<RegPointSeries>(3, 5),
                      &ObservableAnnotations::valueChanged);
    AnnotationPtr added;
    if (kind == 0)
      added = s.repo.createBrushAnnotation({{0, 0}}, classOf(0, 1), 3, image, StrokeType::brush, 4);
    else if (kind == 1)
      added = s.repo.createPolygon(classOf(0, 1), 3, image, {{0, 0}});
    else
      added = s.repo.createEmptyPointSeries(3, {image, 9});
    s.repo.addAnnotation(added);
    QCOMPARE(brushes.size(), brushChanges);
    QCOMPARE(polygons.size(), polygonChanges);
    QCOMPARE(series.size(), seriesChanges);
    // Deleting tells the same lists again, so each count doubles: 1 becomes 2 and 0 stays 0.
    s.repo.deleteAnnotation(added->id);
    QCOMPARE(brushes.size(), 2 * brushChanges);
    QCOMPARE(polygons.size(), 2 * polygonChanges);
    QCOMPARE(series.size(), 2 * seriesChanges);
  }

  // Image 5 of dataset 3 gets a brush stroke, a polygon and a point series; one more stroke goes
  // to image 5 of dataset 4.
  void imageAnnotationsFilterByKindAndImage() {
    OfflineStore s;
    s.repo.addAnnotation(
        s.repo.createBrushAnnotation({}, classOf(0, 1), 3, 5, StrokeType::brush, 1));
    s.repo.addAnnotation(s.repo.createPolygon(classOf(0, 1), 3, 5, {}));
    s.repo.addAnnotation(
        s.repo.createBrushAnnotation({}, classOf(0, 1), 4, 5, StrokeType::brush, 1));
    s.repo.addAnnotation(s.repo.createEmptyPointSeries(3, {5}));
    QCOMPARE(s.repo.getImageAnnotations<BrushAnnotation>(3, 5).size(), 1);
    QCOMPARE(s.repo.getImageAnnotations<PolygonAnnotation>(3, 5).size(), 1);
    // The base kind collects the stroke and the polygon. The point series is not among them.
    QCOMPARE(s.repo.getImageAnnotations<ImageAnnotation>(3, 5).size(), 2);
    // The observed list starts from what is there.
    QCOMPARE(s.repo.getListenableAnnotations<BrushAnnotation>(4, 5)->value().size(), 1);
  }

  // Dataset 3 holds a series over 5 and one over 5 and 7. A series is found when it spans all the
  // images asked for, so [5] finds both, [7] and [5, 7] only the second, and [5, 8] neither.
  void seriesAreFoundByTheImagesTheySpan_data() {
    QTest::addColumn<QList<qint64>>("query");
    QTest::addColumn<int>("found");
    QTest::newRow("[5]") << QList<qint64>{5} << 2;
    QTest::newRow("[7]") << QList<qint64>{7} << 1;
    QTest::newRow("[5, 7]") << QList<qint64>{5, 7} << 1;
    QTest::newRow("[5, 8]") << QList<qint64>{5, 8} << 0;
    // An empty query rules nothing out and finds both series of the dataset.
    QTest::newRow("[]") << QList<qint64>{} << 2;
  }
  void seriesAreFoundByTheImagesTheySpan() {
    QFETCH(QList<qint64>, query);
    QFETCH(int, found);
    OfflineStore s;
    auto later = s.repo.createEmptyPointSeries(3, {5});
    s.repo.addAnnotation(later);
    auto earlier = s.repo.createEmptyPointSeries(3, {5, 7});
    earlier->id = 0;  // sorted by id, not by addition
    s.repo.addAnnotation(earlier);
    // Spans 5 and 7 as well, so only its dataset keeps it out of the results.
    s.repo.addAnnotation(s.repo.createEmptyPointSeries(4, {5, 7}));  // another dataset
    QList<int64_t> ids(query.cbegin(), query.cend());
    const auto result = s.repo.getImagesPointsAnnotations(3, ids);
    QCOMPARE(result.size(), found);
    // Id 0 was added second, so finding it first proves the sorting.
    if (found == 2) QCOMPARE(result.first()->id, 0);
    QCOMPARE(s.repo.getNumOfPointSeriesOnGroup(3, ids), int64_t(found));
  }

  void aSeriesWithAPointMissingCountsButIsNotFull() {
    OfflineStore s;
    auto series = s.repo.createEmptyPointSeries(3, {5, 7});
    series->setPoint(5, RegPoint{0.2, 0.3});
    series->setPoint(8, RegPoint{0.2, 0.3});  // not spanned: ignored
    s.repo.addAnnotation(series);
    QCOMPARE(s.repo.getNumOfPointSeries(3, false), 1);
    // With true, only series with a point on each image they span are counted; image 7 still has
    // none.
    QCOMPARE(s.repo.getNumOfPointSeries(3, true), 0);
    series->setPoint(7, RegPoint{0.4, 0.5});
    // Added again under its own id, so it replaces itself instead of becoming a second series.
    s.repo.addAnnotation(series);
    QCOMPARE(s.repo.getNumOfPointSeries(3, true), 1);
  }

  // Both classes have id 1 but belong to spaces 0 and 1, so they differ. A renamed copy stays
  // equal, so the comparison must not look at the name.
  void classesAreTheSameOnlyInTheSameSpace() {
    AnnoSpaceRepository spaces(AuthCredentials{});
    spaces.addMocks();
    const AnnoClass gland = spaces.getSpaceById(0).classes[1];
    const AnnoClass tumour = spaces.getSpaceById(1).classes[1];
    QCOMPARE(gland.id, tumour.id);
    QVERIFY(!(gland == tumour));
    AnnoClass renamed = gland;
    renamed.name = QStringLiteral("other");
    QVERIFY(renamed == gland);
  }

  void statisticsCountTheDatasetAndEachGroup() {
    // The server is started only here; the other tests work without it.
    QVERIFY(m_server.start());
    const auto user = m_server.createUser(kestrova::server::kBasic, "store@kestrova.test");
    const std::string sid = m_server.loginSid(user);
    const int dataset = m_content.dataset(QStringLiteral("stats"));
    const QList<int> images = m_content.images(dataset, {"a", "b", "c"}, {.seed = 3});
    m_content.group(dataset, QStringLiteral("pair"), {images[0], images[1]});
    m_content.group(dataset, QStringLiteral("single"), {images[2]});
    // A group without images holds no series, however many the dataset has.
    m_content.group(dataset, QStringLiteral("empty"), {});
    // The statistics need this mark: the dataset without it ends in StateError below.
    m_content.favourite(m_content.userId(user.email), dataset);
    const int other = m_content.dataset(QStringLiteral("not a favourite"));

    AuthCredentials credentials;
    credentials.sid = QString::fromStdString(sid);
    const ConnectionConfig config(QStringLiteral("localhost"), m_server.servicePorts());
    DataRepository dataRepo(credentials, config.infoService());
    AnnotationRepository repo(dataRepo);
    // Spans a and b and gets a point on both, so it is full.
    auto full = repo.createEmptyPointSeries(dataset, {images[0], images[1]});
    full->setPoint(images[0], RegPoint{0.1, 0.1});
    full->setPoint(images[1], RegPoint{0.2, 0.2});
    repo.addAnnotation(full);
    // Spans all three images but has no points: it counts in the totals, not as full.
    repo.addAnnotation(repo.createEmptyPointSeries(dataset, {images[0], images[1], images[2]}));

    const PointsAnnotationStatistics stats =
        runTask(repo.getPointsAnnotationStatistics(dataset), std::chrono::seconds(15));
    QCOMPARE(stats.total, 2);
    QCOMPARE(stats.fullyAnnotated, 1);
    // Name, series found, full ones. The pair a and b is spanned by both series, one of them full;
    // c only by the one without points. The group without images gives 0, unlike the empty query
    // tested above, which finds both series of its dataset.
    QCOMPARE(stats.groups, (QList<GroupStatistics>{{QStringLiteral("pair"), 2, 1},
                                                   {QStringLiteral("single"), 1, 0},
                                                   {QStringLiteral("empty"), 0, 0}}));
    QVERIFY_THROWS_EXCEPTION(
        StateError, runTask(repo.getPointsAnnotationStatistics(other), std::chrono::seconds(15)));
    // Closed by hand, as this repository is not inside an OfflineStore.
    dataRepo.close();
  }
};

QTEST_GUILESS_MAIN(TestAnnotationStore)
#include "tst_annotation_store.moc"
