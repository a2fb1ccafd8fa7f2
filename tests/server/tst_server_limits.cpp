// The bounds on the work kestrova-server takes on, against the real binary: past its thread
// ceiling a port refuses calls at once, and a stream whose reader stopped reading is ended, which
// gives its thread back.

#include "server_harness.h"

#include "tile_service.grpc.pb.h"

#include <QElapsedTimer>
#include <QTest>

#include <thread>

using namespace kestrova::testing;
using kestrova::server::kBasic;

class TstServerLimits : public QObject {
  Q_OBJECT

 private:
  // A speed test that sends nothing: the cheapest call of the image port.
  static grpc::Status probe(tile_service::TileProvider::Stub& tiles, const std::string& sid) {
    tile_service::SpeedTestRequest req;
    req.set_ntiles(0);
    req.set_quality(tile_service::LQ);
    auto ctx = ServerHarness::context(sid);
    auto reader = tiles.speedTest(ctx.get(), req);
    tile_service::Tile tile;
    while (reader->Read(&tile)) {
    }
    return reader->Finish();
  }

 private Q_SLOTS:
  void startsWithItsFileLimitAndCeilings() {
    ServerHarness server;
    QVERIFY(server.start());
    const auto log = server.serverLog();
    QVERIFY2(log.contains("open files: up to"), qPrintable(log));
    QVERIFY2(log.contains("64 threads per port"), qPrintable(log));
  }

  void stalledReadersAreEndedAndTheCeilingRefusesAtOnce() {
    ServerHarness::Options options;
    options.extraArgs = {"--max-threads", "6", "--stalled-stream-limit", "2s"};
    ServerHarness server(options);
    QVERIFY(server.start());
    const auto sid = server.loginSid(server.createUser(kBasic));
    // A reader that takes at most 64 KB ahead of what it reads, as a slow client does.
    grpc::ChannelArguments small;
    small.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    small.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 64 * 1024);
    auto stalledTiles = tile_service::TileProvider::NewStub(server.channel(PortRole::Image, small));
    auto tiles = server.stub<tile_service::TileProvider>(PortRole::Image);

    // Speed tests of 100 of the largest tiles, never read: each holds a server thread in a write
    // that cannot finish, until the port has none left.
    struct Stalled {
      std::unique_ptr<grpc::ClientContext> context;
      std::unique_ptr<grpc::ClientReader<tile_service::Tile>> reader;
    };
    std::vector<Stalled> stalled;
    grpc::Status refused;
    for (int i = 0; i < 12 && refused.ok(); ++i) {
      tile_service::SpeedTestRequest req;
      req.set_ntiles(100);
      req.set_quality(tile_service::UHQ);
      Stalled s{ServerHarness::context(sid), nullptr};
      s.context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
      s.reader = stalledTiles->speedTest(s.context.get(), req);
      stalled.push_back(std::move(s));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      QElapsedTimer timer;
      timer.start();
      refused = probe(*tiles, sid);
      if (!refused.ok()) QVERIFY(timer.elapsed() < 1000);  // refused at once, not queued
    }
    QCOMPARE(refused.error_code(), grpc::RESOURCE_EXHAUSTED);

    // Once the limit has passed the stalled streams are ended and the port serves again.
    QTRY_VERIFY_WITH_TIMEOUT(probe(*tiles, sid).ok(), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(server.serverLog().contains("its reader took nothing for"),
                              qPrintable(server.serverLog().right(3000)), 5000);
    // The ended ones stop short with CANCELLED.
    int ended = 0;
    for (auto& s : stalled) {
      tile_service::Tile tile;
      int received = 0;
      while (s.reader->Read(&tile)) ++received;
      const auto status = s.reader->Finish();
      if (status.error_code() == grpc::CANCELLED) {
        QVERIFY(received < 100);
        ++ended;
      } else {
        QCOMPARE(status.error_code(), grpc::OK);
        QCOMPARE(received, 100);
      }
    }
    QVERIFY(ended > 0);
  }
};

QTEST_GUILESS_MAIN(TstServerLimits)
#include "tst_server_limits.moc"
