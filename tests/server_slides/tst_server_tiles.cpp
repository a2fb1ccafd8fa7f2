// The image port of the real kestrova-server, over gRPC with mutual TLS: tiles of the client's
// pyramid, refusals, unreadable slides and the speed test.

#include "server_harness.h"

#include "server/slides/jpeg.h"
#include "tile_service.grpc.pb.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

using kestrova::server::kBasic;
using kestrova::server::kExpert;
using kestrova::server::slides::decodeJpeg;
using kestrova::testing::PortRole;
using kestrova::testing::ServerHarness;

namespace {

// Image ids arranged in the database before the server starts.
enum ImageId : int {
  kWide = 1,      // procedural, 777 × 1000, open dataset
  kSample = 2,    // the CMU SVS, 2220 × 2967, open dataset
  kGarbage = 3,   // a file that is no slide, open dataset
  kMissing = 4,   // a path with no file, open dataset
  kClosed = 5,    // procedural, in a dataset without grants
  kUnknown = 99,  // no such image
};

// Makes an SQL string literal by doubling each single quote, so it's becomes 'it''s'. The paths
// put into the INSERT come from the environment and the temporary folder, and an undoubled quote
// in one of them would end the literal early.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// All tests share one server, one database and two sessions, set up once in initTestCase. Qt Test
// runs the slots in the order they are declared, so the images with ids 1 to 5 are there for every
// test, and the last one adds a further image of its own.
class TstServerTiles : public QObject {
  Q_OBJECT

 private:
  ServerHarness m_server;
  QTemporaryDir m_files;
  std::string m_basicSid;   // reaches the open dataset through its free grant
  std::string m_expertSid;  // reaches everything by privilege
  std::unique_ptr<tile_service::TileProvider::Stub> m_tiles;
  std::string m_sample;  // the CMU SVS of the repository's sample folder

  // Sends one request and leaves both outcomes to the caller. A refused caller shows in the
  // returned status, while a tile that cannot be made comes back with an OK status and
  // tile->error() set, so a test has to look at both. Note the order z, y, x: the row comes before
  // the column.
  grpc::Status getTile(const std::string& sid, int image, int z, int y, int x, int quality,
                       tile_service::Tile* tile) {
    tile_service::TileRequest request;
    request.set_imgid(image);
    request.set_z(z);
    request.set_y(y);
    request.set_x(x);
    // The cast lets a test send numbers that the enumeration does not name, such as the 9 in
    // tilesThatCannotBeMade.
    request.set_quality(static_cast<tile_service::ImageQuality>(quality));
    // A gRPC client context serves a single call, so each request gets a new one.
    auto ctx = ServerHarness::context(sid);
    return m_tiles->getTile(ctx.get(), request, tile);
  }

  // Reads the whole stream; answers its status and the tiles.
  grpc::Status speedTest(const std::string& sid, int count, int quality,
                         std::vector<tile_service::Tile>* tiles) {
    tile_service::SpeedTestRequest request;
    request.set_ntiles(count);
    request.set_quality(static_cast<tile_service::ImageQuality>(quality));
    auto ctx = ServerHarness::context(sid);
    auto reader = m_tiles->speedTest(ctx.get(), request);
    // One message is reused for every Read and copied into the vector. Finish gives the final
    // status only after Read has returned false, so the loop must drain the stream first.
    tile_service::Tile tile;
    while (reader->Read(&tile)) tiles->push_back(tile);
    return reader->Finish();
  }

 private Q_SLOTS:
  // Starts the server first, then inserts the rows through it, and logs in last. If a check fails
  // here, Qt Test skips the test functions.
  void initTestCase() {
    QVERIFY(m_server.start());
    const std::string garbage = m_files.filePath("garbage.svs").toStdString();
    // The temporary stream is closed at the end of this statement, so all 10000 bytes are on disk
    // before any request can open the file.
    std::ofstream(garbage, std::ios::binary) << std::string(10000, 'g');
    m_sample =
        qEnvironmentVariable("KESTROVA_SLIDE_DATA").toStdString() + "/CMU-1-Small-Region.svs";
    const std::string& sample = m_sample;
    const std::string missing = m_files.filePath("gone.svs").toStdString();

    m_server.sql(
        "INSERT INTO datasets (id, name, created_at) VALUES (1, 'open', 0), "
        "(2, 'closed', 0)");
    // The grant names a dataset and no user, and it covers dataset 1 only. Image 5 in dataset 2
    // therefore stays out of reach for the basic session, which refusals relies on.
    m_server.sql("INSERT INTO access_grants (dataset_id, created_at) VALUES (1, 0)");
    m_server.sql(
        "INSERT INTO images (id, dataset_id, name, source_kind, path, seed, width, height, "
        "created_at) VALUES "
        "(1, 1, 'wide', 'procedural', NULL, 17, 777, 1000, 0), "
        "(2, 1, 'sample', 'openslide', " +
        quoted(sample) +
        ", NULL, 2220, 2967, 0), "
        "(3, 1, 'garbage', 'openslide', " +
        quoted(garbage) +
        ", NULL, 1000, 1000, 0), "
        "(4, 1, 'missing', 'openslide', " +
        quoted(missing) +
        ", NULL, 1000, 1000, 0), "
        "(5, 2, 'closed', 'procedural', NULL, 18, 3000, 3000, 0)");
    // Counts the whole table, so this also requires that the database held no images before the
    // insert.
    QCOMPARE(m_server.sql("SELECT count(*) FROM images"), std::string("5"));

    m_basicSid = m_server.loginSid(m_server.createUser(kBasic));
    m_expertSid = m_server.loginSid(m_server.createUser(kExpert));
    QVERIFY(!m_basicSid.empty() && !m_expertSid.empty());
    m_tiles = m_server.stub<tile_service::TileProvider>(PortRole::Image);
  }

  // The picture's size is the client's getPatchSize, also where the rounded level is larger.
  void tileGeometry_data() {
    // The columns run z, y, x and then height before width, in line with getTile; swapping a pair
    // still compiles, as they are all int.
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("z");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::newRow("procedural inner") << int(kWide) << 1 << 0 << 0 << 512 << 512;
    // Tile 1/1 starts at pixel 512 both ways, which leaves 1000 - 512 = 488 rows and 777 - 512 =
    // 265 columns.
    QTest::newRow("procedural corner") << int(kWide) << 1 << 1 << 1 << 488 << 265;
    // 777 / 2 is 388.5 and the expected width is 388, where rounding the level would give 389.
    QTest::newRow("procedural coarsest") << int(kWide) << 2 << 0 << 0 << 500 << 388;
    QTest::newRow("sample inner") << int(kSample) << 1 << 3 << 2 << 512 << 512;
    QTest::newRow("sample corner") << int(kSample) << 1 << 5 << 4 << 407 << 172;
    // Half of 2967 is 1483.5, and 1483.5 - 1024 leaves 459 whole rows; the width is 1110 - 1024 =
    // 86.
    QTest::newRow("sample z 2 corner") << int(kSample) << 2 << 2 << 2 << 459 << 86;
    QTest::newRow("sample coarsest") << int(kSample) << 8 << 0 << 0 << 370 << 277;
  }
  void tileGeometry() {
    QFETCH(int, image);
    QFETCH(int, z);
    QFETCH(int, y);
    QFETCH(int, x);
    QFETCH(int, height);
    QFETCH(int, width);
    // Only the sample rows need the external slide. Checking for it first reports the path that
    // was tried instead of a bare error tile.
    if (image == kSample) {
      QVERIFY2(std::filesystem::is_regular_file(m_sample),
               qPrintable(QStringLiteral("no sample slide at %1").arg(m_sample.c_str())));
    }
    tile_service::Tile tile;
    const auto status = getTile(m_basicSid, image, z, y, x, tile_service::HQ, &tile);
    QVERIFY2(status.ok(), status.error_message().c_str());
    QVERIFY(!tile.error());
    const auto picture = decodeJpeg(tile.data());
    QVERIFY(picture);
    QCOMPARE(picture->height, height);
    QCOMPARE(picture->width, width);
  }

  // Answered with `error` true, and the server goes on serving.
  void tilesThatCannotBeMade_data() {
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("z");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("quality");
    // At z 1 the 1000 rows fill tile rows 0 and 1; row 2 would start at pixel 1024.
    QTest::newRow("row past the end") << int(kWide) << 1 << 2 << 0 << 3;
    QTest::newRow("negative column") << int(kWide) << 1 << 0 << -1 << 3;
    // At z 2 the image is 500 × 388 and fits in one tile, so the pyramid ends there and z 4 does
    // not exist.
    QTest::newRow("level beyond the pyramid") << int(kWide) << 4 << 0 << 0 << 3;
    // Levels halve each time, so z takes the values 1, 2, 4 and 8 for the sample; 3 lies within
    // that range but is not one of them.
    QTest::newRow("z not a level") << int(kSample) << 3 << 0 << 0 << 3;
    QTest::newRow("quality outside the enumeration") << int(kWide) << 1 << 0 << 0 << 9;
    // This image and the next are recorded as 1000 × 1000, so tile 0/0 is a valid position and the
    // failure can only come from the file.
    QTest::newRow("file that is no slide") << int(kGarbage) << 1 << 0 << 0 << 3;
    QTest::newRow("file that is gone") << int(kMissing) << 1 << 0 << 0 << 3;
  }
  void tilesThatCannotBeMade() {
    QFETCH(int, image);
    QFETCH(int, z);
    QFETCH(int, y);
    QFETCH(int, x);
    QFETCH(int, quality);
    tile_service::Tile tile;
    const auto status = getTile(m_basicSid, image, z, y, x, quality, &tile);
    QVERIFY2(status.ok(), status.error_message().c_str());
    QVERIFY(tile.error());
    QVERIFY(tile.data().empty());

    // A plain request straight after each failure shows that the failure did not spoil the server
    // or the session for the next one.
    tile_service::Tile good;
    QVERIFY(getTile(m_basicSid, kWide, 1, 0, 0, tile_service::LQ, &good).ok());
    QVERIFY(!good.error());
  }

  void refusals_data() {
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("code");
    QTest::newRow("no session") << "none" << int(kWide) << int(grpc::UNAUTHENTICATED);
    QTest::newRow("unknown session") << "bogus" << int(kWide) << int(grpc::UNAUTHENTICATED);
    QTest::newRow("dataset not reached") << "basic" << int(kClosed) << int(grpc::PERMISSION_DENIED);
    // An unknown image gets the same code as one the user may not reach, so the answer does not
    // tell which ids exist.
    QTest::newRow("unknown image") << "basic" << int(kUnknown) << int(grpc::PERMISSION_DENIED);
    QTest::newRow("privileged") << "expert" << int(kClosed) << int(grpc::OK);
  }
  void refusals() {
    QFETCH(QString, who);
    QFETCH(int, image);
    QFETCH(int, code);
    // "none" falls through to the empty string, while "bogus" gives 64 characters that belong to
    // no login.
    const std::string sid = who == "basic"    ? m_basicSid
                            : who == "expert" ? m_expertSid
                            : who == "bogus"  ? std::string(64, 'a')
                                              : std::string();
    tile_service::Tile tile;
    const auto status = getTile(sid, image, 1, 0, 0, tile_service::MQ, &tile);
    QCOMPARE(int(status.error_code()), code);
    if (status.ok()) QVERIFY(decodeJpeg(tile.data()));
  }

  void speedTestStream_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("code");
    QTest::newRow("ten, as the client asks") << 10 << int(grpc::OK);
    QTest::newRow("none") << 0 << int(grpc::OK);
    // 0 and 100 are the accepted ends of the range; the two rows after this one lie just outside
    // it.
    QTest::newRow("the most") << 100 << int(grpc::OK);
    QTest::newRow("negative") << -1 << int(grpc::INVALID_ARGUMENT);
    QTest::newRow("too many") << 101 << int(grpc::INVALID_ARGUMENT);
  }
  void speedTestStream() {
    QFETCH(int, count);
    QFETCH(int, code);
    std::vector<tile_service::Tile> tiles;
    const auto status = speedTest(m_basicSid, count, tile_service::UHQ, &tiles);
    QCOMPARE(int(status.error_code()), code);
    // A refused count must be refused before anything is streamed, so no tiles may arrive with an
    // error status.
    QCOMPARE(int(tiles.size()), status.ok() ? count : 0);
    for (const auto& tile : tiles) {
      QVERIFY(!tile.error());
      // The stream repeats one picture, byte for byte, so decoding the first tile below is enough
      // for all of them. With a count of 0 there is none to decode.
      QCOMPARE(tile.data(), tiles.front().data());
    }
    if (!tiles.empty()) {
      const auto picture = decodeJpeg(tiles.front().data());
      QVERIFY(picture && picture->width == 512 && picture->height == 512);
    }
  }

  void speedTestNeedsASession() {
    std::vector<tile_service::Tile> tiles;
    QCOMPARE(speedTest({}, 10, tile_service::LQ, &tiles).error_code(), grpc::UNAUTHENTICATED);
    QVERIFY(tiles.empty());
  }

  void warmRefusals_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Exit code 1 is for a well-formed command whose dataset is not found; the rows with 2 have an
    // option value that the command does not accept.
    QTest::newRow("unknown dataset") << QStringList{"warm", "--dataset", "nothing here"} << 1;
    QTest::newRow("unknown quality") << QStringList{"warm", "--quality", "best"} << 2;
    QTest::newRow("negative levels") << QStringList{"warm", "--levels", "-1"} << 2;
    QTest::newRow("store turned off") << QStringList{"warm", "--tile-store-budget", "0"} << 2;
    QTest::newRow("bad budget") << QStringList{"warm", "--tile-store-budget", "lots"} << 2;
  }
  void warmRefusals() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const auto result = m_server.runCommand(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(!result.err.isEmpty());
  }

  // A dataset added and warmed while the server runs, beside it on the same store; then its
  // file is replaced (same size, other pixels) and deleted under the running server.
  void warmedSlideIsServedAndNeverStale() {
    const std::string tiff = qEnvironmentVariable("KESTROVA_SLIDE_DATA").toStdString() +
                             "/CMU-1-Small-Region.generic-512.tif";
    QVERIFY(std::filesystem::is_regular_file(tiff) && std::filesystem::is_regular_file(m_sample));
    // Works on a copy, since the file is replaced and deleted below and the sample folder must
    // stay as it is. The stem "changing" becomes the image's name, which the query further down
    // looks up.
    const std::string path = m_files.filePath("changing.tif").toStdString();
    std::filesystem::copy_file(tiff, path);

    const auto added = m_server.runCommand(
        {"add-dataset", "--name", "warmed", "--warm", QString::fromStdString(path)});
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));
    // 5 previews and 30 + 9 + 4 + 1 tiles
    QVERIFY2(added.out.contains("warmed / changing: 49 pictures"), qPrintable(added.out));
    QVERIFY2(added.out.contains(", 0 failed"), qPrintable(added.out));
    // The second run must find all 49 pictures in place, which shows that warming can be repeated
    // without making anything again.
    const auto again = m_server.runCommand({"warm", "--dataset", "warmed"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QVERIFY2(again.out.contains("49 pictures, 0 made, 49 already there"), qPrintable(again.out));

    const int image = std::stoi(m_server.sql("SELECT id FROM images WHERE name = 'changing'"));
    // The basic session reaches images through grants, so the new dataset needs one, as dataset 1
    // did.
    m_server.sql(
        "INSERT INTO access_grants (dataset_id, created_at) SELECT dataset_id, 0 FROM "
        "images WHERE id = " +
        std::to_string(image));
    tile_service::Tile before, edge;
    // Tile 1/1 is a full 512 × 512 tile, while column 4 below is an edge tile only 2220 - 2048 =
    // 172 pixels wide. Full tiles can be passed on as the TIFF stores them and edge tiles are made
    // from pixels, so the pair covers both ways of answering.
    QVERIFY(getTile(m_basicSid, image, 1, 1, 1, tile_service::HQ, &before).ok());
    QVERIFY(getTile(m_basicSid, image, 1, 0, 4, tile_service::HQ, &edge).ok());
    QVERIFY(!before.error() && !edge.error());

    // The SVS sample has the same size: after the swap the image must show exactly its tiles.
    std::filesystem::copy_file(m_sample, path + ".new");
    // The copy is finished under another name and then renamed over the old file, so the running
    // server never meets a half-written slide at this path.
    std::filesystem::rename(path + ".new", path);
    for (const auto* old : {&before, &edge}) {
      // Recovers the position each old tile was requested at: 1/1 for before, row 0 and column 4
      // for edge.
      const int x = old == &before ? 1 : 4, y = old == &before ? 1 : 0;
      tile_service::Tile swapped, reference;
      QVERIFY(getTile(m_basicSid, image, 1, y, x, tile_service::HQ, &swapped).ok());
      QVERIFY(getTile(m_basicSid, kSample, 1, y, x, tile_service::HQ, &reference).ok());
      QVERIFY(!swapped.error());
      QVERIFY(swapped.data() == reference.data());
      // Without this the comparison above would prove nothing if both files happened to give the
      // same tile.
      QVERIFY(swapped.data() != old->data());
    }

    // This tile was served a moment ago, so a copy kept from then must not be used once the file
    // is gone.
    std::filesystem::remove(path);
    tile_service::Tile gone;
    QVERIFY(getTile(m_basicSid, image, 1, 1, 1, tile_service::HQ, &gone).ok());
    QVERIFY(gone.error());
  }
};

// Provides main with a QCoreApplication, so the test needs no display. The .moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstServerTiles)
#include "tst_server_tiles.moc"
