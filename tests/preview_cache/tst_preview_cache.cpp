// The preview cache and the data repository against the real kestrova-server: which calls a
// request for pictures makes, what is shared, what is dropped, and how the kept dataset maps
// change.

#include "content_server.h"

#include "core/async/errors.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/preview_cache.h"
#include "core/data_repo/records.h"

#include <QFuture>

using namespace std::chrono_literals;
using records::PreviewSizeLabel;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The mapper's check period is 20 ms and a key the stream does not deliver times out after 3 s.
// datasetPreviews relies on that 3 s being longer than its own 2 s wait.
constexpr StreamToFutureMapperTimings kTimings{20ms, 3000ms};

}  // namespace

// init() builds a new server, connector and cache for each test, so the request log starts empty.
// The counts given to callsSettleAt are therefore totals since the start of the test, not the
// calls since the previous check.
class TestPreviewCache : public QObject {
  Q_OBJECT

  std::unique_ptr<ContentServer> content;
  // Declared in the order of dependence: the cache is built on a reference to the connector, and
  // the connector talks to the server in `content`. cleanup() takes them down in reverse.
  std::unique_ptr<RemoteInfoConnector> connector;
  std::unique_ptr<PreviewCache> cache;

  // Asks for each id in turn and returns the futures in the order of `ids`, without waiting. The
  // default size s is the one a batch covers, so these requests can be served by a batch announced
  // before.
  QList<QFuture<QByteArray>> imagePreviews(const QList<int>& ids,
                                           PreviewSizeLabel size = PreviewSizeLabel::s) {
    QList<QFuture<QByteArray>> out;
    for (int id : ids) out.append(cache->getImagePreview(id, size));
    return out;
  }

 private Q_SLOTS:
  void init() {
    content = std::make_unique<ContentServer>();
    // A failed QVERIFY returns from init() at once, leaving the connector and cache null;
    // resetting null pointers in cleanup() is harmless.
    QVERIFY(content->start());
    connector = content->connector();
    cache = std::make_unique<PreviewCache>(*connector, kTimings);
  }
  void cleanup() {
    // The cache goes first because it refers to the connector, and the server goes last so that
    // both are gone before it stops.
    cache.reset();
    connector.reset();
    content.reset();
  }

  // The dataset has 4 images, so the rows leave 4 - 4 = 0, 4 - 3 = 1 and 4 - 0 = 4 of them missing
  // when the batch is announced.
  void aBatchOfImagePreviews_data() {
    QTest::addColumn<int>("cachedBefore");
    QTest::addColumn<int>("singleCalls");
    QTest::addColumn<int>("streams");
    QTest::newRow("fully cached: nothing") << 4 << 0 << 0;
    QTest::newRow("one missing: one single call") << 3 << 1 << 0;
    QTest::newRow("all missing: one stream") << 0 << 0 << 1;
  }
  void aBatchOfImagePreviews() {
    QFETCH(int, cachedBefore);
    QFETCH(int, singleCalls);
    QFETCH(int, streams);
    QList<int> ids;
    const int dataset = content->addDataset("Slides", 4, &ids);

    // No batch is known yet, so each of these pictures costs one single call. With cachedBefore 0
    // the list is empty, and allFinished is true for it at once.
    const auto before = imagePreviews(ids.mid(0, cachedBefore));
    QVERIFY(waitUntil([&] { return allFinished(before); }));
    QVERIFY(content->callsSettleAt({{kGetImagePreview, cachedBefore}}));

    int batchesDone = 0;
    // The batch has to be announced before the pictures are asked for; otherwise the missing ones
    // would be fetched one by one, as above.
    cache->cacheImagePreviews(dataset, ids, [&](const BatchKey& batch) {
      // BatchKey holds its ids as a set, so the order in which they were passed does not matter.
      QCOMPARE(batch.ids, QSet<int>(ids.cbegin(), ids.cend()));
      QCOMPARE(batch.size, PreviewSizeLabel::s);
      ++batchesDone;
    });
    const auto pictures = imagePreviews(ids);
    QVERIFY(waitUntil([&] { return allFinished(pictures); }));
    for (const auto& picture : pictures) QVERIFY(isJpeg(picture.result()));
    // With 3 cached this expects 3 + 1 = 4 single calls and no stream; with none cached, 0 single
    // calls and one stream for the four pictures.
    QVERIFY(content->callsSettleAt(
        {{kGetImagePreview, cachedBefore + singleCalls}, {kGetPreviews, streams}}));
    // The callback reports a finished stream. Where no stream was needed it must not run, even
    // though the pictures are there.
    QCOMPARE(batchesDone, streams);
  }

  void freedImagePreviewsAreAskedForOneByOne() {
    QList<int> ids;
    const int dataset = content->addDataset("Slides", 3, &ids);
    cache->cacheImagePreviews(dataset, ids);
    // The batch covers size s, so the large picture needs a single call of its own beside the
    // stream.
    const auto large = cache->getImagePreview(ids[0], PreviewSizeLabel::l);
    const auto batch = imagePreviews(ids);
    QVERIFY(waitUntil([&] { return allFinished(batch) && large.isFinished(); }));
    QVERIFY(content->callsSettleAt({{kGetPreviews, 1}, {kGetImagePreview, 1}}));

    cache->freeImagePreviews(dataset, ids);
    // Every size of these images is gone, and so is the batch: no stream, one call per picture.
    const auto again = cache->getImagePreview(ids[0], PreviewSizeLabel::s);
    // Freeing names no size, yet the large picture must be fetched again too: the single calls
    // rise from 1 to 1 + 2 = 3 while the streams stay at 1.
    const auto largeAgain = cache->getImagePreview(ids[0], PreviewSizeLabel::l);
    QVERIFY(waitUntil([&] { return again.isFinished() && largeAgain.isFinished(); }));
    QVERIFY(isJpeg(again.result()));
    QCOMPARE(again.result(), batch[0].result());
    QVERIFY(content->callsSettleAt({{kGetPreviews, 1}, {kGetImagePreview, 3}}));

    // The earlier results stay as they were for whoever holds them.
    QVERIFY(isJpeg(batch[1].result()));
  }

  void datasetPreviews() {
    const int empty = content->addDataset("Empty", 0);
    const int slides = content->addDataset("Slides", 2);

    // A dataset without images has an empty picture: cached as empty bytes, asked for once.
    const auto single = cache->getDatasetPreview(empty);
    QVERIFY(waitUntil([&] { return single.isFinished(); }));
    // result() would throw if the call had failed, so this also shows that an empty picture counts
    // as a value.
    QCOMPARE(single.result(), QByteArray());
    const auto cached = cache->getDatasetPreview(empty);
    // Checked without waiting: a cached picture is handed out as an already finished future.
    QVERIFY(cached.isFinished());
    QVERIFY(content->callsSettleAt({{kGetDatasetPreview, 1}}));

    // A batch of which one is cached fills the gap with one call; freeing one dataset's preview
    // leaves the other's.
    cache->cacheDatasetPreviews({empty, slides});
    const auto slidesPicture = cache->getDatasetPreview(slides);
    QVERIFY(waitUntil([&] { return slidesPicture.isFinished(); }));
    QVERIFY(isJpeg(slidesPicture.result()));
    QVERIFY(content->callsSettleAt({{kGetDatasetPreview, 2}, {kGetDsPreviews, 0}}));

    // All missing: one stream, which delivers the empty picture too (not a time-out).
    cache->freeDsPreview(empty);
    // Both have to be freed. With one still cached, the gap would be filled by a single call as
    // above and no stream would open.
    cache->freeDsPreview(slides);
    int done = 0;
    int errors = 0;
    cache->cacheDatasetPreviews(
        {empty, slides}, [&](const BatchKey&) { ++done; }, [&](const BatchKey&) { ++errors; });
    const auto streamedEmpty = cache->getDatasetPreview(empty);
    const auto streamedSlides = cache->getDatasetPreview(slides);
    // A time-out would also finish the future with empty bytes, but after 3 s. The 2 s limit,
    // together with the error count of 0 below, tells a delivered empty picture from a timed-out
    // one.
    QVERIFY(
        waitUntil([&] { return streamedEmpty.isFinished() && streamedSlides.isFinished(); }, 2s));
    QCOMPARE(streamedEmpty.result(), QByteArray());
    // The stream must deliver the same bytes as the single call did.
    QCOMPARE(streamedSlides.result(), slidesPicture.result());
    QVERIFY(content->callsSettleAt({{kGetDatasetPreview, 2}, {kGetDsPreviews, 1}}));
    QCOMPARE(done, 1);
    QCOMPARE(errors, 0);
  }

  void aFailedSingleCallFinishesWithItsFailure() {
    QList<int> ids;
    content->addDataset("Slides", 1, &ids);
    // The server holds one image, so an id 1000 higher does not exist there.
    const auto picture = cache->getImagePreview(ids[0] + 1000, PreviewSizeLabel::m);
    QVERIFY(waitUntil([&] { return picture.isFinished(); }));
    try {
      picture.result();
      QFAIL("no failure");
    } catch (const RpcError& error) {
      // The server's gRPC status reaches the holder of the future as an RpcError thrown by
      // result().
      QCOMPARE(error.code(), int(grpc::StatusCode::NOT_FOUND));
    }
  }

  void aPictureStillComingWhenTheConnectorGoesFinishesCancelled() {
    QList<int> ids;
    content->addDataset("Slides", 1, &ids);
    const auto picture = cache->getImagePreview(ids[0], PreviewSizeLabel::m);
    // The test keeps its own QFuture, which outlives both objects and must still be finished, or
    // its holder would wait forever.
    cache.reset();
    connector.reset();
    QVERIFY(waitUntil([&] { return picture.isFinished(); }));
    QVERIFY_THROWS_EXCEPTION(CancelledError, picture.result());
  }

  // The repository on the same server.

  void favouritesForcedAreANewMapAndAReloadChangesTheKeptMapInPlace() {
    QList<int> ids;
    const int first = content->addDataset("First", 2, &ids);
    const int second = content->addDataset("Second", 1);
    content->addDataset("Not a favourite", 1);
    content->addFavourite(first);
    content->addFavourite(second);
    // The repository gets a connector of its own, but the counts come from the server's log and
    // would include calls through either connector.
    DataRepository repository(content->credentials(), content->connector(), kTimings);

    const auto favourites = runTask(repository.favDatasets());
    QCOMPARE(favourites->keys(), (QList<int>{first, second}));
    // Compares the map pointers, not their contents: an unforced request answers the very map that
    // is kept.
    QCOMPARE(runTask(repository.favDatasets()), favourites);
    const auto forced = runTask(repository.favDatasets(true));
    QVERIFY(forced != favourites);
    QCOMPARE(forced->keys(), favourites->keys());
    QCOMPARE(repository.keptFavDatasets(), forced);

    // Held so that a replaced record can be told from one changed in place: below, the map stays
    // the same while its entry for `first` becomes another record.
    const records::DatasetPtr old = *forced->find(first);
    content->server.sql("UPDATE datasets SET name = 'First, renamed' WHERE id = " +
                        std::to_string(first));
    // Taken just before the reload, so the check below measures what the reload adds, whatever was
    // streamed earlier.
    const int streamsBefore = content->calls(kGetPreviews);
    runTask(repository.forceUpdateDataset(first));
    QCOMPARE(repository.keptFavDatasets(), forced);
    const records::DatasetPtr reloaded = *forced->find(first);
    QVERIFY(reloaded != old);
    QCOMPARE(reloaded->name(), QStringLiteral("First, renamed"));
    QCOMPARE(forced->keys(), (QList<int>{first, second}));
    // Its image previews load again as one batch, without waiting for them.
    QVERIFY(content->callsSettleAt({{kGetPreviews, streamsBefore + 1}}));
    // The reload's batch covers this picture, so it arrives without a single call.
    const auto picture = repository.previewCache().getImagePreview(ids[1], PreviewSizeLabel::s);
    QVERIFY(waitUntil([&] { return picture.isFinished(); }));
    QVERIFY(isJpeg(picture.result()));
    QVERIFY(content->callsSettleAt({{kGetPreviews, streamsBefore + 1}, {kGetImagePreview, 0}}));
  }

  void allDatasetsForcedFreeTheOldImagePreviews() {
    QList<int> ids;
    const int opened = content->addDataset("Opened", 2, &ids);
    const int never = content->addDataset("Never opened", 1);
    const int revoked = content->addDataset("Revoked", 1);
    DataRepository repository(content->credentials(), content->connector(), kTimings);

    const auto all = runTask(repository.allDatasets());
    QCOMPARE(all->keys(), (QList<int>{opened, never, revoked}));
    // Loads the image list of this one dataset. The repository then knows which image previews
    // belong to it and can free them on a forced reload.
    runTask((*all->find(opened))->images());
    const auto first = repository.previewCache().getImagePreview(ids[0], PreviewSizeLabel::s);
    QVERIFY(waitUntil([&] { return first.isFinished(); }));
    QVERIFY(content->callsSettleAt({{kGetImagePreview, 1}, {kGetImages, 1}}));

    // A dataset the user can no longer reach does not hold up the reload. Reloads asked for while
    // one is on the wire share the one that follows it.
    content->server.sql("DELETE FROM access_grants WHERE dataset_id = " + std::to_string(revoked));
    // startTask does not wait, so the first reload is still running when the next two are asked
    // for. Those two share one later reload: `following` and `fresh` are the same map, `onTheWire`
    // another.
    const auto onTheWire = testing_support::startTask(repository.allDatasets(true));
    const auto following = testing_support::startTask(repository.allDatasets(true));
    const auto fresh = runTask(repository.allDatasets(true));
    QVERIFY(waitUntil([&] { return onTheWire->done && following->done; }));
    QCOMPARE(*following->value, fresh);
    QVERIFY(*onTheWire->value != fresh);
    QVERIFY(fresh != all);
    QCOMPARE(fresh->keys(), (QList<int>{opened, never}));
    QCOMPARE(repository.keptAllDatasets(), fresh);
    // No image list was asked for again: only the kept one has previews to free...
    QVERIFY(content->callsSettleAt({{kGetImages, 1}}));
    // ...and their image previews are gone from the cache.
    const auto again = repository.previewCache().getImagePreview(ids[0], PreviewSizeLabel::s);
    QVERIFY(waitUntil([&] { return again.isFinished(); }));
    // One call before the reload and one after it; a preview left in the cache would keep the
    // count at 1.
    QVERIFY(content->callsSettleAt({{kGetImagePreview, 2}}));
  }
};

QTEST_MAIN(TestPreviewCache)
#include "tst_preview_cache.moc"
