// The tile processor against the real kestrova-server: the cache, the preload list and its split,
// quality changes, broken tiles and their back-off, failed worker batches, and shutdown with calls
// on the wire. Cases that need no answers use a port where nothing listens.

#include "content_builder.h"
#include "server_harness.h"

#include "core/connection/connection_config.h"
#include "core/user/auth_credentials.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/base/tiles_repository.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ProceduralImage;
using kestrova::testing::ServerHarness;

namespace {

// In milliseconds, and a ceiling rather than a delay: the waits return as soon as their condition
// holds, so a large value costs time only when a test is about to fail.
constexpr int kWait = 20'000;

// A port of 127.0.0.1 where nothing listens: every call fails at once with UNAVAILABLE.
int deadPort() {
  // The system picks a free port for the probe. The port number is read before the probe is
  // destroyed at the end of the function, which closes the socket, so the port no longer accepts
  // connections once the caller has it.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();
}

// The configuration maps a single service, "image", because the tile processor and the repository
// are built from that one entry.
ServiceConnectionConfig imageService(int port) {
  return ConnectionConfig(QStringLiteral("localhost"), {{QStringLiteral("image"), port}})
      .imageService();
}

// Heights and rows come before widths and columns here, as in the descriptor's own pairs. The
// centre is relative to the image: with y = 0.3 and a height of 15 000 the view is centred on row
// 4 500. The defaults give an unrotated view of the image's middle.
SceneDescriptor view(int64_t imgId, int64_t height, int64_t width, double scale, double y = 0.5,
                     double x = 0.5, double angle = 0) {
  return SceneDescriptor(1, imgId, {height, width}, {y, x}, scale, angle, 20);
}

}  // namespace

class TileProcessorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  void preloadListOrderAndLevels_data();
  void preloadListOrderAndLevels();
  void preloadSplitAmongWorkers();

  void visibleTilesArriveAndPreloadFillsTheCache();
  void unusableViewsRequestNothing_data();
  void unusableViewsRequestNothing();
  void cacheEvictsInInsertionOrder();
  void qualityIncreaseClearsAndDropsOlderResults();
  void brokenTileWaitsOutItsBackOff();
  void failedWorkerBatchReleasesItsTiles();
  void tileMarkedAsErrorIsBrokenNotFailed();
  void disposeWithCallsInFlight();

 private:
  // A processor of the test server carrying the user's session; its workers have announced
  // themselves when the call returns with true.
  std::unique_ptr<TileProcessor> connected() const {
    // The credentials are set before the caller gets the processor, so the first tile request
    // already carries them. The workers may still be starting at that point, which is why callers
    // go through workersReady before they count preloaded tiles.
    auto processor = std::make_unique<TileProcessor>(
        imageService(m_server->port(kestrova::server::PortRole::Image)), ImageQuality::hq);
    processor->setCredentials(m_credentials);
    return processor;
  }
  static bool workersReady(TileProcessor& processor) {
    // Four is the number of workers a processor gets by default. qWaitFor keeps the event loop
    // running while it polls, so announcements that arrive as events can be handled.
    return QTest::qWaitFor([&] { return processor.repository().announcedWorkers() == 4; }, kWait);
  }

  // One server, one image and one login serve all the tests; each test builds its own processor or
  // repository, so no cache is carried over from one test to the next.
  std::unique_ptr<ServerHarness> m_server;
  int m_image = 0;
  AuthCredentials m_credentials;
  // The uploaded image and the views of it must use the same size. The tile sizes are computed
  // from these numbers and later compared with the pictures the server sends.
  static constexpr int64_t kHeight = 15'000;
  static constexpr int64_t kWidth = 20'000;
};

void TileProcessorTest::initTestCase() {
  // Qt Test runs this once before the tests and skips them all if a check here fails, so the tests
  // can rely on the server, the image and the session id.
  m_server = std::make_unique<ServerHarness>();
  QVERIFY(m_server->start());
  const ContentBuilder content(*m_server);
  const int dataset = content.dataset(QStringLiteral("Tiles"));
  m_image = content.image(
      dataset,
      {.name = QStringLiteral("big"), .seed = 3, .width = int(kWidth), .height = int(kHeight)});
  m_credentials.sid = QString::fromStdString(m_server->loginSid(m_server->createUser(0)));
  QVERIFY(!m_credentials.sid.isEmpty());
}

void TileProcessorTest::cleanupTestCase() {
  m_server.reset();
}

void TileProcessorTest::preloadListOrderAndLevels_data() {
  QTest::addColumn<double>("scale");
  QTest::addColumn<bool>("finer");

  QTest::newRow("full resolution: the margin only") << 1.0 << false;
  QTest::newRow("quarter: the margin, then finer levels") << 0.25 << true;
}

void TileProcessorTest::preloadListOrderAndLevels() {
  QFETCH(double, scale);
  QFETCH(bool, finer);
  const SizesPyramide pyramid(kHeight, kWidth);
  // The centre keeps the view away from the borders, because the ring computed below is complete
  // only if tiles exist on all four sides. At scale 0.25 the 1000 × 1600 viewport covers rows 4
  // 000 to 8 000 of 15 000 and columns 8 800 to 15 200 of 20 000.
  const SceneDescriptor d = view(7, kHeight, kWidth, scale, 0.4, 0.6);
  const VisibleGrid grid = visibleTiles(d, {1000, 1600}, pyramid);
  QVERIFY(!grid.isEmpty());

  QSet<TileCode> visible;
  for (const TilePlacement& p : grid.tiles) visible.insert(p.code);
  // The predicate names the tiles to leave out. Here it stands in for the cache and knows just the
  // visible tiles, so the list may hold anything else.
  const QList<TileCode> list = TilesRepository::tilesToPreload(
      7, grid, pyramid, [&](const TileCode& c) { return visible.contains(c); });

  // The ring around the view comes first, at the view's level.
  const qsizetype ring =
      (grid.lastRow - grid.firstRow + 3) * (grid.lastCol - grid.firstCol + 3) - visible.size();
  // The ring is the grid widened by one tile on each side, less the grid itself. A view of 3 rows
  // and 4 columns gives 5 × 6 − 12 = 18 tiles.
  QVERIFY(list.size() >= ring);
  for (qsizetype i = 0; i < ring; ++i) {
    const TileCode& c = list.at(i);
    QCOMPARE(c.z, grid.z);
    QVERIFY(c.y >= grid.firstRow - 1 && c.y <= grid.lastRow + 1);
    QVERIFY(c.x >= grid.firstCol - 1 && c.x <= grid.lastCol + 1);
    QVERIFY(!visible.contains(c));
  }
  // A smaller z is a finer level. At full resolution there is none below the view's, so the list
  // must end with the ring.
  QCOMPARE(list.size() > ring, finer);
  for (qsizetype i = ring; i < list.size(); ++i) {
    // The size is part of a tile's code, so it has to be worked out for the finer level and
    // position and not taken over from the tile on screen.
    QVERIFY(list.at(i).z < grid.z);
    QCOMPARE(list.at(i).size,
             getPatchSize(pyramid.srcSize(), list.at(i).z, list.at(i).y, list.at(i).x));
  }
  // Levels never go back: the current one, then z / 2, then z / 4.
  for (qsizetype i = 1; i < list.size(); ++i) QVERIFY(list.at(i).z <= list.at(i - 1).z);
}

void TileProcessorTest::preloadSplitAmongWorkers() {
  QList<TileCode> list;
  // Tiles in rows of ten: number 49, the last one that gets handed out below, is row 4, column 9.
  for (int i = 0; i < 73; ++i) list.append(TileCode{1, 1, i / 10, i % 10, {512, 512}});

  // No more than 50 of the 73 tiles are handed out. 50 / 4 gives 12 for each worker, and the last
  // one also takes the remainder of 2, hence 14. The order is kept, so the nearest tiles stay in
  // front and the 23 at the end are dropped.
  const auto four = TilesRepository::splitPreload(list, 4);
  QCOMPARE(four.size(), 4);
  QCOMPARE(four.at(0).size(), 12);
  QCOMPARE(four.at(1).size(), 12);
  QCOMPARE(four.at(2).size(), 12);
  QCOMPARE(four.at(3).size(), 14);
  QCOMPARE(four.at(0).first(), list.at(0));
  QCOMPARE(four.at(3).last(), list.at(49));

  // Below the limit nothing is cut, and a single worker gets the list unchanged.
  const auto one = TilesRepository::splitPreload(list.mid(0, 7), 1);
  QCOMPARE(one.size(), 1);
  QCOMPARE(one.at(0), list.mid(0, 7));
  // Without workers the share per worker cannot be computed; the result must be empty instead of a
  // division by zero.
  QVERIFY(TilesRepository::splitPreload(list, 0).isEmpty());
}

void TileProcessorTest::visibleTilesArriveAndPreloadFillsTheCache() {
  const auto owned = connected();
  TileProcessor& processor = *owned;
  TilesRepository& repo = processor.repository();
  QVERIFY(workersReady(processor));
  // The spy has to exist before update, which hands out the preload batches before it returns; the
  // checks below read them without running the event loop.
  QSignalSpy sent(&repo, &TilesRepository::preloadSent);

  const SceneDescriptor d = view(m_image, kHeight, kWidth, 1.0, 0.3, 0.3);
  const QList<ImageTile> tiles = processor.update(d, {1000, 1600});
  QVERIFY(!tiles.isEmpty());

  QSet<TileCode> visible;
  for (const ImageTile& t : tiles) visible.insert(t.code);
  QVERIFY(!sent.isEmpty());
  qsizetype handedOut = 0;
  // The second argument of the signal is the batch of tiles given to one worker. The sum over all
  // batches is what the limit applies to.
  for (const auto& call : sent) {
    for (const TileCode& c : call.at(1).value<QList<TileCode>>()) {
      QVERIFY2(!visible.contains(c), "a tile fetched directly took a preload slot");
      ++handedOut;
    }
  }
  QVERIFY(handedOut <= TilesRepository::kPreloadLimit);

  for (const ImageTile& t : tiles) {
    QTRY_VERIFY_WITH_TIMEOUT(!t.data->isPending(), kWait);
    QVERIFY2(t.data->hasPicture(), qPrintable(t.code.toString()));
    // The server's bytes are decoded to prove that they are a real picture with the size the
    // tile's code promises, height in y and width in x.
    QImage picture = QImage::fromData(t.data->data().image);
    QCOMPARE(picture.height(), t.code.size.y);
    QCOMPARE(picture.width(), t.code.size.x);
  }
  // The workers' results come back into the cache and leave the requested set.
  QTRY_COMPARE_WITH_TIMEOUT(repo.requestedCount(), 0, kWait);
  // The sum is exact because the visible and the preloaded tiles are disjoint, as checked above,
  // and together stay well below the cache's size.
  QCOMPARE(repo.cacheCount(), tiles.size() + handedOut);

  // Redrawn, the same view asks for nothing new.
  sent.clear();
  const QList<ImageTile> again = processor.update(d, {1000, 1600});
  QCOMPARE(again.size(), tiles.size());
  // The comparison is by identity: the second update must hand out the very objects of the first,
  // not equal copies fetched again.
  for (qsizetype i = 0; i < again.size(); ++i) QCOMPARE(again.at(i).data, tiles.at(i).data);
  QVERIFY(sent.isEmpty());
  QCOMPARE(repo.directInFlight(), 0);
}

void TileProcessorTest::unusableViewsRequestNothing_data() {
  QTest::addColumn<double>("scale");
  QTest::addColumn<double>("viewHeight");
  QTest::addColumn<int64_t>("imageSide");

  // NaN needs its own row because every ordered comparison with it is false, so a test such as
  // "scale <= 0" alone would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  QTest::newRow("not fitted") << -1.0 << 1000.0 << int64_t(5000);
  QTest::newRow("zero scale") << 0.0 << 1000.0 << int64_t(5000);
  QTest::newRow("NaN scale") << nan << 1000.0 << int64_t(5000);
  QTest::newRow("infinite scale") << inf << 1000.0 << int64_t(5000);
  QTest::newRow("empty viewport") << 0.5 << 0.0 << int64_t(5000);
  QTest::newRow("image without pixels") << 0.5 << 1000.0 << int64_t(0);
}

void TileProcessorTest::unusableViewsRequestNothing() {
  QFETCH(double, scale);
  QFETCH(double, viewHeight);
  QFETCH(int64_t, imageSide);
  TileProcessor processor(imageService(deadPort()), ImageQuality::hq);
  // The workers are awaited first, so that an empty result is due to the view and not to a
  // repository that has nobody to give work to yet.
  QTRY_COMPARE_WITH_TIMEOUT(processor.repository().announcedWorkers(), 4, kWait);
  QVERIFY(processor.update(view(9, imageSide, imageSide, scale), {viewHeight, 1600}).isEmpty());
  QCOMPARE(processor.repository().cacheCount(), 0);
  QCOMPARE(processor.repository().requestedCount(), 0);
  QCOMPARE(processor.repository().directInFlight(), 0);
}

void TileProcessorTest::cacheEvictsInInsertionOrder() {
  // No workers: only the 2 025 visible tiles of one huge view enter the cache, in row order.
  TilesRepository repo(imageService(deadPort()), ImageQuality::hq, 0);
  // 45 × 512 = 23 040 pixels a side gives 45 × 45 = 2 025 tiles when the whole image is shown at
  // full resolution.
  const SizesPyramide pyramid(45 * 512, 45 * 512);
  const SceneDescriptor d = view(3, 45 * 512, 45 * 512, 1.0);
  const VisibleGrid grid = visibleTiles(d, {45 * 512, 45 * 512}, pyramid);
  QCOMPARE(grid.tiles.size(), 45 * 45);
  // Tiles enter the cache as soon as they are requested, before any answer. The event loop does
  // not run before the checks below, so no failed call can change the count.
  repo.getTilesGrid(3, grid, pyramid);

  QCOMPARE(repo.cacheCount(), TilesRepository::kCacheSize);
  // 25 more than fit: the first 25 inserted (row 0, columns 0–24) are gone, even though visible.
  QVERIFY(!repo.isCached(grid.tiles.at(0).code));
  QVERIFY(!repo.isCached(grid.tiles.at(24).code));
  QVERIFY(repo.isCached(grid.tiles.at(25).code));
  QVERIFY(repo.isCached(grid.tiles.last().code));
}

void TileProcessorTest::qualityIncreaseClearsAndDropsOlderResults() {
  const auto owned = connected();
  TileProcessor& processor = *owned;
  TilesRepository& repo = processor.repository();
  QVERIFY(workersReady(processor));
  QSignalSpy cleared(&processor, &TileProcessor::cacheCleared);

  const SceneDescriptor d = view(m_image, kHeight, kWidth, 0.5, 0.6, 0.6);
  const QList<ImageTile> first = processor.update(d, {1000, 1600});
  // The batches are still out, since the event loop has not run since update. The quality change
  // below therefore overtakes them.
  QVERIFY(repo.requestedCount() > 0);

  // Better pictures while the old ones are on their way: none of those may enter the cache.
  processor.setTileQuality(ImageQuality::uhq);
  QCOMPARE(cleared.size(), 1);
  QCOMPARE(repo.cacheCount(), 0);
  // Results of the old quality must still take their tiles out of the requested set, or those
  // tiles could not be preloaded again; they just may not reach the cache.
  QTRY_COMPARE_WITH_TIMEOUT(repo.requestedCount(), 0, kWait);
  for (const ImageTile& t : first) QTRY_VERIFY_WITH_TIMEOUT(!t.data->isPending(), kWait);
  QCOMPARE(repo.cacheCount(), 0);

  // Asked again at the new quality; a lower quality keeps what is cached.
  const QList<ImageTile> second = processor.update(d, {1000, 1600});
  for (const ImageTile& t : second) QVERIFY(t.data != first.first().data);
  const qsizetype cachedNow = repo.cacheCount();
  QVERIFY(cachedNow > 0);
  // The cache stays and no second signal is sent, since the pictures held are better than those
  // now asked for. The quality itself does change and applies to later requests.
  processor.setTileQuality(ImageQuality::lq);
  QCOMPARE(cleared.size(), 1);
  QCOMPARE(repo.cacheCount(), cachedNow);
  QCOMPARE(processor.quality(), ImageQuality::lq);
}

void TileProcessorTest::brokenTileWaitsOutItsBackOff() {
  TilesRepository repo(imageService(deadPort()), ImageQuality::hq, 0);
  QSignalSpy retry(&repo, &TilesRepository::retryDue);
  // An image of 400 × 400 fits into one 512-pixel tile, so each redraw concerns exactly one fetch.
  const SizesPyramide pyramid(400, 400);
  const VisibleGrid grid = visibleTiles(view(5, 400, 400, 1.0), {400, 400}, pyramid);
  QCOMPARE(grid.tiles.size(), 1);
  const TileCode code = grid.tiles.first().code;

  // One full round: ask, wait for the call to fail, report the tile. The report takes it out of
  // the cache and starts its back-off.
  const auto fetchFails = [&] {
    const QList<ImageTile> tiles = repo.getTilesGrid(5, grid, pyramid);
    QTRY_VERIFY_WITH_TIMEOUT(tiles.first().data->isBroken(), kWait);
    repo.reportBrokenTile(code);
    // A second report of the same fetch counts for nothing.
    repo.reportBrokenTile(code);
    QVERIFY(!repo.isCached(code));
  };
  fetchFails();

  // Within the back-off, redraws ask for nothing, and what they hand out is never reported.
  for (int i = 0; i < 5; ++i) {
    const QList<ImageTile> waiting = repo.getTilesGrid(5, grid, pyramid);
    // During the back-off the repository hands out a pending placeholder that has no call behind
    // it and is not cached, so the next redraw after the wait can start a real fetch.
    QVERIFY(waiting.first().data->isPending());
    QCOMPARE(repo.directInFlight(), 0);
    QVERIFY(!repo.isCached(code));
  }
  QElapsedTimer clock;
  clock.start();
  QTRY_COMPARE_WITH_TIMEOUT(retry.size(), 1, kWait);
  // The back-off began before the clock was started, so the time measured may fall a little short
  // of it; a tenth is allowed for that.
  QVERIFY(clock.elapsed() >= TilesRepository::kFirstRetryMs * 9 / 10);
  fetchFails();
  // The second back-off is twice as long.
  clock.restart();
  // The upper bound also proves that the duplicate reports were ignored: had they counted, the
  // delay would have doubled more than once.
  QVERIFY(repo.backOffRemaining(code) > TilesRepository::kFirstRetryMs);
  QVERIFY(repo.backOffRemaining(code) <= 2 * TilesRepository::kFirstRetryMs);
  repo.getTilesGrid(5, grid, pyramid);
  QCOMPARE(repo.directInFlight(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(retry.size(), 2, kWait);
  QVERIFY(clock.elapsed() >= 2 * TilesRepository::kFirstRetryMs * 9 / 10);
  fetchFails();

  // The connection is back: asked again at once.
  repo.endBackOffs();
  // Ending the back-offs announces the retry at once, without a turn of the event loop. A
  // remaining time of -1 means that the tile has no back-off.
  QCOMPARE(retry.size(), 3);
  QCOMPARE(repo.backOffRemaining(code), -1);
  repo.getTilesGrid(5, grid, pyramid);
  QVERIFY(repo.isCached(code));
}

void TileProcessorTest::failedWorkerBatchReleasesItsTiles() {
  TilesRepository repo(imageService(deadPort()), ImageQuality::hq);
  QTRY_COMPARE_WITH_TIMEOUT(repo.announcedWorkers(), 4, kWait);
  const SizesPyramide pyramid(kHeight, kWidth);
  const VisibleGrid grid = visibleTiles(view(6, kHeight, kWidth, 1.0), {1000, 1600}, pyramid);
  repo.getTilesGrid(6, grid, pyramid);
  QVERIFY(repo.requestedCount() > 0);
  // Every batch fails on its first call; its tiles may be preloaded again.
  QTRY_COMPARE_WITH_TIMEOUT(repo.requestedCount(), 0, kWait);
  // Created after the first request, so that it sees just the batches of the second one.
  QSignalSpy sent(&repo, &TilesRepository::preloadSent);
  repo.getTilesGrid(6, grid, pyramid);
  QVERIFY(!sent.isEmpty());
}

void TileProcessorTest::tileMarkedAsErrorIsBrokenNotFailed() {
  // Tiles beyond the image's pyramid (the client believes it larger): the answers carry the error
  // flag.
  TilesRepository repo(imageService(m_server->port(kestrova::server::PortRole::Image)),
                       ImageQuality::hq, 0);
  repo.setCredentials(m_credentials);
  // The client assumes 60 000 × 80 000 pixels while the server's image has 15 000 × 20 000. A view
  // centred at 0.9 lies around row 54 000 and column 72 000, so none of its tiles exists on the
  // server.
  const SizesPyramide pyramid(4 * kHeight, 4 * kWidth);
  const VisibleGrid grid =
      visibleTiles(view(m_image, 4 * kHeight, 4 * kWidth, 1.0, 0.9, 0.9), {600, 600}, pyramid);
  const QList<ImageTile> tiles = repo.getTilesGrid(m_image, grid, pyramid);
  QVERIFY(!tiles.isEmpty());
  for (const ImageTile& t : tiles) {
    QTRY_VERIFY_WITH_TIMEOUT(!t.data->isPending(), kWait);
    // The call itself succeeded, hence the status ready; the missing picture shows only in the
    // data's valid flag. isBroken has to cover both this case and a failed call.
    QCOMPARE(t.data->status(), PendingTile::Status::ready);
    QVERIFY(!t.data->data().valid);
    QVERIFY(t.data->isBroken());
    repo.reportBrokenTile(t.code);
    QVERIFY(!repo.isCached(t.code));
  }
}

void TileProcessorTest::disposeWithCallsInFlight() {
  for (int round = 0; round < 3; ++round) {
    auto processor = connected();
    QVERIFY(workersReady(*processor));
    const QList<ImageTile> tiles =
        processor->update(view(m_image, kHeight, kWidth, 0.25, 0.2 * (round + 1)), {1000, 1600});
    // Checked before the event loop runs again, so that dispose is sure to meet unanswered calls.
    QVERIFY(processor->repository().directInFlight() > 0);
    processor->dispose();
    QVERIFY(processor->update(view(m_image, kHeight, kWidth, 1.0), {1000, 1600}).isEmpty());
    processor.reset();
    // Late completions find nobody and touch nothing.
    QTest::qWait(50);
    // The tiles outlive their processor here because the test still holds their data. Each may
    // have been answered or not, but a picture that is present must be a valid one.
    for (const ImageTile& t : tiles) QVERIFY(!t.data->hasPicture() || t.data->data().valid);
  }
}

// QImage needs no GUI application, so the test runs with a plain QCoreApplication and without a
// display.
QTEST_GUILESS_MAIN(TileProcessorTest)
#include "tst_tile_processor.moc"
