// The connection layer over real gRPC on 127.0.0.1 with the development certificates: the service
// addresses, the secure channel, the session metadata and the bridge's calls, streams and limits.

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/connection/grpc_bridge.h"
#include "core/connection/secure_channel.h"
#include "core/user/auth_credentials.h"
#include "test_grpc_server.h"
#include "test_support.h"

#include "control_service.grpc.pb.h"
#include "info_service.grpc.pb.h"
#include "status_service.grpc.pb.h"
#include "tile_service.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

using namespace std::chrono_literals;
using testing_support::devCertsDir;
using testing_support::otherCertsDir;
using testing_support::runTask;
using testing_support::TestGrpcServer;
using testing_support::waitUntil;

namespace {

// These must equal the strings the server's handlers pass to record(), because callCount()
// compares whole paths.
const std::string kGetStatus = "/StatusService/getStatus";
const std::string kGetTile = "/tile_service.TileProvider/getTile";
const std::string kSpeedTest = "/tile_service.TileProvider/speedTest";

// Points the app's asset folder at `dir` for the lifetime of the object.
class AssetsAt {
 public:
  // Keeps the previous value, so objects can be nested: a test's local AssetsAt gives way again to
  // the one set by init().
  explicit AssetsAt(const QString& dir) : m_old(qgetenv("KESTROVA_ASSETS_DIR")) {
    qputenv("KESTROVA_ASSETS_DIR", dir.toUtf8());
  }
  ~AssetsAt() { qputenv("KESTROVA_ASSETS_DIR", m_old); }

 private:
  QByteArray m_old;
};

QString devAssets() {
  return QDir(devCertsDir()).filePath(QStringLiteral("assets"));
}

using Channel = std::shared_ptr<grpc::Channel>;

Channel channelTo(const ServiceConnectionConfig& service) {
  return runTask(setupChannel(service));
}

// Not a coroutine itself: it hands on the task of unaryCall, with empty call options and a limit
// that a test can shorten.
QCoro::Task<StatusResponse> getStatus(QObject* context, Channel channel,
                                      std::chrono::milliseconds limit = kUnaryWaitLimit) {
  return unaryCall(context, std::move(channel), RPC_METHOD(StatusService, getStatus),
                   google::protobuf::Empty(), {}, limit);
}

QCoro::Task<tile_service::Tile> getTile(QObject* context, Channel channel, CallOptions options) {
  tile_service::TileRequest request;
  // The server builds its answer from this number, so the expected data is "tile 7".
  request.set_imgid(7);
  return unaryCall(context, std::move(channel), RPC_METHOD(tile_service::TileProvider, getTile),
                   request, std::move(options));
}

std::unique_ptr<ServerStream<tile_service::Tile>> speedTest(Channel channel,
                                                            std::chrono::milliseconds gapLimit) {
  tile_service::SpeedTestRequest request;
  // The test server ignores the request; what it sends comes from behaviour().stream.
  request.set_ntiles(3);
  return serverStreamCall(std::move(channel), RPC_METHOD(tile_service::TileProvider, speedTest),
                          request, {}, gapLimit);
}

// What a stream delivered, in order: "m:<data>", "timeout", "rpc:<code>", "done".
struct StreamLog {
  QStringList entries;

  void listenTo(ServerStream<tile_service::Tile>& stream) {
    // The handlers capture `this`, so the log has to stay in place for as long as the stream can
    // still deliver.
    stream.listen(
        [this](tile_service::Tile tile) {
          entries << QStringLiteral("m:") + QString::fromStdString(tile.data());
        },
        [this](std::exception_ptr error) {
          try {
            // Rethrowing is the way to learn the type behind an exception_ptr; the type decides
            // which entry is written.
            std::rethrow_exception(error);
          } catch (const TimeoutError&) {
            entries << QStringLiteral("timeout");
          } catch (const RpcError& e) {
            entries << QStringLiteral("rpc:%1").arg(e.code());
          }
        },
        [this] { entries << QStringLiteral("done"); });
  }
  bool done() const { return entries.contains(QStringLiteral("done")); }
};

// Writes "frame gone" to its log from its destructor: a local of a coroutine shows when the
// coroutine's frame is destroyed.
struct FrameEnd {
  // Shared ownership keeps the list alive for a coroutine that ends after the test has let go of
  // its own pointer.
  std::shared_ptr<QStringList> log;
  ~FrameEnd() { *log << QStringLiteral("frame gone"); }
};

// Awaits `task` and records how it came back: "answer", "cancelled" or "failure".
template <typename T>
QCoro::Task<void> awaitAndRecord(QCoro::Task<T> task, std::shared_ptr<QStringList> log) {
  // Declared outside the try block, so its destructor runs after the outcome is logged:
  // "cancelled" comes first, then "frame gone".
  FrameEnd end{log};
  try {
    co_await task;
    *log << QStringLiteral("answer");
  } catch (const CancelledError&) {
    *log << QStringLiteral("cancelled");
  } catch (...) {
    *log << QStringLiteral("failure");
  }
}

// Fills every thread of the global pool with a task that blocks until the object goes away, as
// QtConcurrent work and picture decoding do when they are busy.
class BusyGlobalPool {
 public:
  BusyGlobalPool() {
    for (int i = 0; i < m_threads; ++i) {
      QThreadPool::globalInstance()->start([this] {
        // Each task reports that it runs, then blocks its thread until the destructor hands out
        // the permits.
        m_started.release();
        m_release.acquire();
      });
    }
  }
  ~BusyGlobalPool() {
    // One permit per task lets them all end. The wait must follow, since the tasks use the
    // semaphores of this object, which are destroyed next.
    m_release.release(m_threads);
    QThreadPool::globalInstance()->waitForDone();
  }
  // True once as many tasks are running as the pool has threads, false after five seconds. It
  // takes the permits, so it can succeed just once per object.
  bool busy() { return m_started.tryAcquire(m_threads, 5000); }

 private:
  // Read once, so that starting, checking and releasing work with the same number even if the
  // pool's limit changes.
  const int m_threads = QThreadPool::globalInstance()->maxThreadCount();
  QSemaphore m_started;
  QSemaphore m_release;
};

// The gRPC status code a call failed with; -1 when it succeeded (or failed otherwise).
int statusCodeOf(QCoro::Task<StatusResponse> call) {
  try {
    runTask(std::move(call));
  } catch (const RpcError& e) {
    return e.code();
  } catch (...) {
  }
  // No gRPC status has the value -1, so a comparison with an expected code fails if the call went
  // through.
  return -1;
}

}  // namespace

// QtTest runs the private slots as tests and calls a slot once per row of its "_data" partner,
// with init() and cleanup() around each row. Tests that need a server start their own on a free
// port, so call logs begin empty and the index 0 means the test's first call.
class TestConnection : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { m_assets = std::make_unique<AssetsAt>(devAssets()); }
  // The reset has to come before the next init(): assigning over a live object would build the new
  // one first, and the old one's destructor would then put the earlier path back.
  void cleanup() { m_assets.reset(); }

  // --- addresses ---

  void servicePortsComeFromTheGroupMain_data() {
    QTest::addColumn<QString>("group");
    QTest::newRow("main") << QStringLiteral("main");
    QTest::newRow("dev") << QStringLiteral("dev");
    QTest::newRow("local") << QStringLiteral("local");
  }
  void servicePortsComeFromTheGroupMain() {
    QFETCH(QString, group);
    ConnectionConfig config(group, true, QStringLiteral("server.example"));
    // Neither the group given at construction nor this later change may move the ports: each row
    // expects the same numbers in the 9000 range.
    config.setGroupName(QStringLiteral("dev"));
    const QMap<QString, int> expected{
        {"image", 9001}, {"info", 9002}, {"check", 9004}, {"auth", 9005}, {"control", 9006}};
    QCOMPARE(config.servicePorts(), expected);
    QCOMPARE(config.imageService(), (ServiceConnectionConfig{"server.example", 9001, true}));
    QCOMPARE(config.infoService().port, 9002);
    QCOMPARE(config.checkService().port, 9004);
    QCOMPARE(config.authService().port, 9005);
    QCOMPARE(config.controlService().port, 9006);
    // The "dev" group is known with its base of 6000, and still the ports above are not derived
    // from it.
    QCOMPARE(config.portGroups().value("dev"), 6000);
    // An unknown service name is an error, not a default port.
    QVERIFY_THROWS_EXCEPTION(StateError, config.configByName(QStringLiteral("unknown")));
  }

  void testsMayInjectHostAndPorts() {
    ConnectionConfig config(QStringLiteral("127.0.0.1"), {{QStringLiteral("check"), 40123}});
    QCOMPARE(config.checkService(), (ServiceConnectionConfig{"127.0.0.1", 40123, true}));
    // Injected ports replace the built-in ones: with just "check" given, the image service has no
    // port and does not fall back to 9001.
    QVERIFY_THROWS_EXCEPTION(StateError, config.imageService());
  }

  void methodPathsFollowTheSchemas_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The path is "/", the package if the schema has one, the service, "/" and the method. The
    // tile service has a package, the two services further down have none.
    QTest::newRow("tile") << QString::fromStdString(
                                 RPC_METHOD(tile_service::TileProvider, getTile).path)
                          << "/tile_service.TileProvider/getTile";
    QTest::newRow("stream") << QString::fromStdString(
                                   RPC_METHOD(tile_service::TileProvider, speedTest).path)
                            << "/tile_service.TileProvider/speedTest";
    QTest::newRow("info") << QString::fromStdString(
                                 RPC_METHOD(DatasetContentProvider, getPreviews).path)
                          << "/DatasetContentProvider/getPreviews";
    QTest::newRow("control") << QString::fromStdString(
                                    RPC_METHOD(InviteControlProvider, backdoorInvite).path)
                             << "/InviteControlProvider/backdoorInvite";
  }
  void methodPathsFollowTheSchemas() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(path, expected);
  }

  // --- session metadata ---

  void sidTravelsExactlyWhenAUserIsLoggedIn_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("sid");
    QTest::newRow("logged in") << true << QStringLiteral("s-4711");
    // Tells an empty sid from no user at all: the key must still travel, with an empty value.
    QTest::newRow("empty sid") << true << QString();
    QTest::newRow("nobody") << false << QString();
  }
  void sidTravelsExactlyWhenAUserIsLoggedIn() {
    QFETCH(bool, loggedIn);
    QFETCH(QString, sid);
    std::optional<AuthCredentials> credentials;
    // Without a login the optional stays empty, and the options built from it must add no
    // metadata.
    if (loggedIn) credentials = AuthCredentials{QStringLiteral("a@b.c"), {}, {}, {}, sid};
    const CallOptions options = MetadataFromSid::buildCallOptions(credentials);

    TestGrpcServer server(devCertsDir());
    const Channel channel = channelTo(server.service());
    QObject context;
    QCOMPARE(runTask(getTile(&context, channel, options)).data(), std::string("tile 7"));

    // No waiting is needed: the handler records a call before it answers, and the answer has
    // already been checked.
    const auto seen = server.calls().at(0).metadata;
    if (loggedIn) {
      // The server leaves gRPC's own keys out of its record, so a size of 1 shows that nothing but
      // the sid was added.
      QCOMPARE(seen.size(), std::size_t(1));
      QCOMPARE(seen.count("sid"), std::size_t(1));
      QCOMPARE(QString::fromStdString(seen.find("sid")->second), sid);
    } else {
      QVERIFY(seen.empty());
    }
  }

  // --- secure channel ---

  void aCallOverMutualTlsWorksForBothLoopbackNames_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("localhost") << QStringLiteral("localhost");
    QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1");
  }
  void aCallOverMutualTlsWorksForBothLoopbackNames() {
    QFETCH(QString, host);
    TestGrpcServer server(devCertsDir());
    const Channel channel = channelTo(server.service(host));
    QObject context;
    QVERIFY(runTask(getStatus(&context, channel)).alive());
  }

  void aServerOfAnotherAuthorityIsRefused() {
    // This server's certificate comes from the other authority, while the client still uses the
    // development assets set by init().
    TestGrpcServer stranger(otherCertsDir());
    const Channel channel = channelTo(stranger.service());
    QObject context;
    QCOMPARE(statusCodeOf(getStatus(&context, channel)), int(grpc::StatusCode::UNAVAILABLE));
    // The handshake fails before a handler is reached, so nothing was recorded.
    QCOMPARE(stranger.calls().size(), std::size_t(0));
  }

  void aClientOfAnotherAuthorityIsRefused() {
    // Our CA trusts the server, but the server does not know the client's authority.
    QTemporaryDir dir;
    // The client's files are expected in a "cert" folder below the assets folder.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cert"))));
    const auto copy = [&](const QString& from, const QString& name) {
      QVERIFY(QFile::copy(QDir(from).filePath(name), dir.filePath(QStringLiteral("cert/") + name)));
    };
    copy(devCertsDir(), QStringLiteral("ca-cert.pem"));
    // Certificate and key must come from the same set; mixing them would fail for a mismatched
    // pair and not for the unknown authority.
    copy(otherCertsDir(), QStringLiteral("client-cert.pem"));
    copy(otherCertsDir(), QStringLiteral("client-key.pem"));
    // Declared after `dir`, so the variable is restored before the temporary folder is deleted.
    AssetsAt assets(dir.path());

    TestGrpcServer server(devCertsDir());
    const Channel channel = channelTo(server.service());
    QObject context;
    // Any RpcError passes here, whereas the test above insists on UNAVAILABLE.
    QVERIFY_THROWS_EXCEPTION(RpcError, runTask(getStatus(&context, channel)));
    QCOMPARE(server.calls().size(), std::size_t(0));
  }

  void setUpFailsOnMissingOrEmptyFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("remove");  // else: leave it empty
    // Three files, each missing and each empty, make six rows.
    for (const char* name : {"ca-cert.pem", "client-cert.pem", "client-key.pem"}) {
      QTest::addRow("%s missing", name) << QString::fromLatin1(name) << true;
      QTest::addRow("%s empty", name) << QString::fromLatin1(name) << false;
    }
  }
  void setUpFailsOnMissingOrEmptyFiles() {
    QFETCH(QString, file);
    QFETCH(bool, remove);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cert"))));
    // Starts from a complete working set, so the one file damaged afterwards is the sole reason
    // for the failure.
    for (const char* name : {"ca-cert.pem", "client-cert.pem", "client-key.pem"}) {
      const QString target = dir.filePath(QStringLiteral("cert/") + QLatin1String(name));
      QVERIFY(QFile::copy(QDir(devAssets()).filePath(QStringLiteral("cert/") + QLatin1String(name)),
                          target));
    }
    const QString target = dir.filePath(QStringLiteral("cert/") + file);
    if (remove) {
      QVERIFY(QFile::remove(target));
    } else {
      QFile f(target);
      // Opening with Truncate is enough to leave a file of zero bytes.
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    AssetsAt assets(dir.path());
    // No server is started: the error must come from reading the files, before a connection is
    // tried.
    QVERIFY_THROWS_EXCEPTION(ChannelSetupError, runTask(setupChannel({"localhost", 1, true})));
  }

  void aMalformedCertificateFailsTheCallsAsUnreachable() {
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cert"))));
    for (const char* name : {"ca-cert.pem", "client-cert.pem", "client-key.pem"}) {
      QVERIFY(QFile::copy(QDir(devAssets()).filePath(QStringLiteral("cert/") + QLatin1String(name)),
                          dir.filePath(QStringLiteral("cert/") + QLatin1String(name))));
    }
    QFile ca(dir.filePath(QStringLiteral("cert/ca-cert.pem")));
    QVERIFY(ca.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is not empty and has its PEM markers, so set-up accepts it, unlike in the test
    // above. The failure shows up later, in the first call.
    ca.write("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
    // Closing flushes the text to disk before set-up reads it.
    ca.close();
    AssetsAt assets(dir.path());

    TestGrpcServer server(devCertsDir());
    const Channel channel = channelTo(server.service());
    QObject context;
    QCOMPARE(statusCodeOf(getStatus(&context, channel)), int(grpc::StatusCode::UNAVAILABLE));
  }

  // --- unary calls ---

  void aFailedCallCarriesItsStatus_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("timeout");
    QTest::newRow("not found") << int(grpc::StatusCode::NOT_FOUND) << false;
    QTest::newRow("permission denied") << int(grpc::StatusCode::PERMISSION_DENIED) << false;
    // A DEADLINE_EXCEEDED sent by the server must look to the caller like its own expired wait
    // limit.
    QTest::newRow("deadline exceeded is a time-out")
        << int(grpc::StatusCode::DEADLINE_EXCEEDED) << true;
  }
  void aFailedCallCarriesItsStatus() {
    QFETCH(int, code);
    QFETCH(bool, timeout);
    TestGrpcServer server(devCertsDir());
    // The handler reads the code when it answers, so it has to be set before the call.
    server.behaviour().statusCode = code;
    const Channel channel = channelTo(server.service());
    QObject context;
    try {
      runTask(getStatus(&context, channel));
      QFAIL("the call succeeded");
    } catch (const TimeoutError&) {
      // Each handler checks the row's flag, so an exception of the wrong type fails the test
      // instead of passing unnoticed.
      QVERIFY(timeout);
    } catch (const RpcError& e) {
      QVERIFY(!timeout);
      QCOMPARE(e.code(), code);
      QCOMPARE(e.message(), QStringLiteral("scripted failure"));
    }
  }

  void anAnswerThatIsNoMessageFailsTheCall_data() {
    QTest::addColumn<bool>("garbage");  // else: a success without any message
    QTest::newRow("garbage") << true;
    QTest::newRow("no message") << false;
  }
  void anAnswerThatIsNoMessageFailsTheCall() {
    QFETCH(bool, garbage);
    TestGrpcServer server(
        devCertsDir(), 0,
        garbage ? TestGrpcServer::Answers::garbage : TestGrpcServer::Answers::nothing);
    const Channel channel = channelTo(server.service());
    QObject context;
    // The server ends both calls with OK; the INTERNAL status therefore stems from the client's
    // side, which found no usable message.
    QCOMPARE(statusCodeOf(getStatus(&context, channel)), int(grpc::StatusCode::INTERNAL));
  }

  void aStreamMessageThatIsNoMessageEndsTheStreamWithAnError() {
    TestGrpcServer server(devCertsDir(), 0, TestGrpcServer::Answers::garbage);
    auto stream = speedTest(channelTo(server.service()), 5s);
    StreamLog log;
    log.listenTo(*stream);
    QVERIFY(waitUntil([&] { return log.done(); }));
    // The unreadable message leaves no "m:" entry. INTERNAL is 13, so the log reads "rpc:13",
    // "done", although the server closed with OK.
    QCOMPARE(log.entries,
             (QStringList{QStringLiteral("rpc:%1").arg(int(grpc::StatusCode::INTERNAL)), "done"}));
  }

  void theWaitLimitFailsTheCallAndCancelsItOnTheWire() {
    TestGrpcServer server(devCertsDir());
    // The answer would come after 2000 ms and the limit is 100 ms. Returning in under 1500 ms
    // shows that the limit ended the wait and not the answer.
    server.behaviour().delayMs = 2000;
    const Channel channel = channelTo(server.service());
    QObject context;
    QElapsedTimer clock;
    clock.start();
    QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(getStatus(&context, channel, 100ms)));
    QVERIFY(clock.elapsed() < 1500);
    // The handler notices the cancellation by polling on its own thread, a little after the client
    // has given up. The test for empty() comes first because at(0) throws on an empty list.
    QVERIFY(waitUntil([&] { return !server.calls().empty() && server.calls().at(0).cancelled; }));
    // No deadline travels with the call.
    QVERIFY(!server.calls().at(0).deadline);
  }

  void aCallerThatGoesAwayIsResumedWithTheCancellation_data() {
    QTest::addColumn<bool>("setUp");  // else: a unary call
    QTest::newRow("unary call") << false;
    QTest::newRow("channel set-up") << true;
  }
  void aCallerThatGoesAwayIsResumedWithTheCancellation() {
    QFETCH(bool, setUp);
    TestGrpcServer server(devCertsDir());
    // Keeps the unary call unanswered while the context is destroyed.
    server.behaviour().delayMs = 300;
    auto context = std::make_unique<QObject>();
    auto log = std::make_shared<QStringList>();
    if (setUp) {
      // The returned task is dropped; a QCoro coroutine runs on regardless, and the log is how its
      // end is observed.
      awaitAndRecord(setupChannel(server.service(), context.get()), log);
    } else {
      awaitAndRecord(getStatus(context.get(), channelTo(server.service()), 5s), log);
      // Waits until the call has reached the server, otherwise there would be no entry to find
      // cancelled at the end.
      QVERIFY(waitUntil([&] { return server.callCount(kGetStatus) == 1; }));
    }
    context.reset();
    // Not inside the context's destructor: a turn later, with the cancellation, and the frame ends
    // (with what it held).
    QVERIFY(log->isEmpty());
    // Waiting runs the event loop, which gives the coroutine the turn it needs to resume.
    QVERIFY(waitUntil([&] { return log->contains("frame gone"); }));
    QCOMPARE(*log, (QStringList{"cancelled", "frame gone"}));
    // A channel set-up makes no call, so there is nothing on the server to check in that row.
    if (!setUp) QVERIFY(waitUntil([&] { return server.calls().at(0).cancelled; }));
  }

  void channelSetUpDoesNotWaitForABusyGlobalPool() {
    TestGrpcServer server(devCertsDir());
    BusyGlobalPool pool;
    // Without this check the test could pass with threads still free, and would prove nothing.
    QVERIFY(pool.busy());
    // Within the set-up's own limit, with the global pool busy throughout.
    QObject context;
    Channel channel;
    QVERIFY_THROWS_NO_EXCEPTION(channel = runTask(setupChannel(server.service(), &context)));
    QVERIFY(channel);
    // The pool is still blocked here, so the call must also manage without it.
    QVERIFY(runTask(getStatus(&context, channel)).alive());
  }

  // --- streams ---

  void aStreamDeliversItsMessagesInOrderThenDone() {
    TestGrpcServer server(devCertsDir());
    // A step is the pause before the message, then its data. The handler copies the script when
    // the call starts, so it is set first.
    server.behaviour().stream = {{0ms, "a"}, {10ms, "b"}, {0ms, "c"}};
    auto stream = speedTest(channelTo(server.service()), 5s);
    StreamLog log;
    log.listenTo(*stream);
    QVERIFY(waitUntil([&] { return log.done(); }));
    QCOMPARE(log.entries, (QStringList{"m:a", "m:b", "m:c", "done"}));
    QVERIFY(stream->isClosed());
  }

  void anEmptyStreamEndsWithoutAnError() {
    TestGrpcServer server(devCertsDir());
    auto stream = speedTest(channelTo(server.service()), 5s);
    StreamLog log;
    log.listenTo(*stream);
    QVERIFY(waitUntil([&] { return log.done(); }));
    // With no steps and a final code of 0 the server ends with OK at once, which must log neither
    // an error nor a time-out.
    QCOMPARE(log.entries, QStringList{"done"});
  }

  void aLateFirstMessageYieldsOneTimeOutThenTheMessage() {
    TestGrpcServer server(devCertsDir());
    // The limit of 300 ms passes once before the message at 450 ms, and a second period would end
    // at 600 ms, hence one "timeout". It is a notice and not the end: the stream stays open and
    // still delivers.
    server.behaviour().stream = {{450ms, "late"}};
    auto stream = speedTest(channelTo(server.service()), 300ms);
    StreamLog log;
    log.listenTo(*stream);
    QVERIFY(waitUntil([&] { return log.done(); }));
    QCOMPARE(log.entries, (QStringList{"timeout", "m:late", "done"}));
  }

  void theGapWatchRestartsAfterEveryMessage() {
    TestGrpcServer server(devCertsDir());
    // Every gap is shorter than the limit, the whole stream much longer.
    // The limit leaves room for the first message's connection set-up on a busy machine.
    server.behaviour().stream = {
        {250ms, "1"}, {250ms, "2"}, {250ms, "3"}, {250ms, "4"}, {250ms, "5"}};
    // Five gaps of 250 ms add up to 1250 ms. A watch counted from the start would fire at 800 ms
    // and put a "timeout" in the log.
    auto stream = speedTest(channelTo(server.service()), 800ms);
    StreamLog log;
    log.listenTo(*stream);
    QVERIFY(waitUntil([&] { return log.done(); }));
    QCOMPARE(log.entries, (QStringList{"m:1", "m:2", "m:3", "m:4", "m:5", "done"}));
  }

  void aStreamBrokenOffDeliversTheErrorThenEnds() {
    TestGrpcServer server(devCertsDir());
    server.behaviour().stream = {{0ms, "a"}};
    // The status follows after the messages, so "a" has to arrive before the error. ABORTED is 10,
    // which gives "rpc:10".
    server.behaviour().streamFinalCode = int(grpc::StatusCode::ABORTED);
    auto stream = speedTest(channelTo(server.service()), 5s);
    StreamLog log;
    log.listenTo(*stream);
    QVERIFY(waitUntil([&] { return log.done(); }));
    QCOMPARE(
        log.entries,
        (QStringList{"m:a", QStringLiteral("rpc:%1").arg(int(grpc::StatusCode::ABORTED)), "done"}));
  }

  void aDroppedStreamDeliversNothingMoreAndIsCancelled() {
    TestGrpcServer server(devCertsDir());
    // The second message is still 300 ms away when the first arrives, which leaves time to drop
    // the stream in between.
    server.behaviour().stream = {{0ms, "a"}, {300ms, "b"}};
    auto stream = speedTest(channelTo(server.service()), 100ms);
    StreamLog log;
    log.listenTo(*stream);
    QVERIFY(waitUntil([&] { return log.entries.contains("m:a"); }));
    stream.reset();
    // Dropping the stream must reach the server too, which sees it while pausing before "b".
    QVERIFY(waitUntil([&] { return !server.calls().empty() && server.calls().at(0).cancelled; }));
    // Long enough for both "b" after 300 ms and a gap time-out after 100 ms to turn up if
    // something were still delivering.
    QTest::qWait(400);
    QCOMPARE(log.entries, QStringList{"m:a"});
  }

  void aReceiverThatDoesNotTakeHoldsTheStreamAtItsWindow() {
    TestGrpcServer server(devCertsDir());
    // Ten times the window, so the stream has to stop reading long before the script runs out.
    const int count = 10 * kStreamWindow;
    QStringList expected;
    for (int i = 0; i < count; ++i) {
      server.behaviour().stream.push_back({0ms, std::to_string(i)});
      expected << QStringLiteral("m:%1").arg(i);
    }
    expected << QStringLiteral("done");
    auto stream = speedTest(channelTo(server.service()), 5s);

    QStringList entries;
    // Stays -1 if the handler does not get to measure, which fails the comparison below.
    int waitingSeen = -1;
    bool heldSeen = false;
    stream->listen(
        [&](tile_service::Tile tile) {
          entries << QStringLiteral("m:") + QString::fromStdString(tile.data());
          // Later messages are logged and return at once; the blocking and measuring happen in the
          // first one.
          if (entries.size() != 1) return;
          // The receiver keeps the UI thread inside the first message: nothing more is taken until
          // the stream reads no further, or reads past its window.
          const QDeadlineTimer deadline(10s);
          // Leaves when the stream is held, when more than the window is waiting, or after ten
          // seconds. The last two end in a failed check below and not in a hang.
          while (!stream->isHeld() && stream->waiting() <= kStreamWindow &&
                 !deadline.hasExpired()) {
            QThread::msleep(1);
          }
          // Measured inside the handler: once it returns, the waiting messages are taken and the
          // numbers change.
          waitingSeen = stream->waiting();
          heldSeen = stream->isHeld();
        },
        {}, [&] { entries << QStringLiteral("done"); });

    // Twice the ten seconds the handler may block, so that limit is reached first.
    QVERIFY(waitUntil([&] { return entries.contains("done"); }, 20s));
    // Equality checks both sides: the stream neither stops short of its window nor reads past it.
    QCOMPARE(waitingSeen, kStreamWindow);
    QVERIFY(heldSeen);
    // Once taken, every message arrives, in order.
    QCOMPARE(entries, expected);
  }

  void aStreamCancelledBeforeListenStartsNoCall() {
    TestGrpcServer server(devCertsDir());
    server.behaviour().stream = {{0ms, "a"}};
    const Channel channel = channelTo(server.service());
    auto stream = speedTest(channel, 100ms);
    // Comes before listen(), which is what starts the call; the stream is then closed without
    // having been on the wire.
    stream->cancel();
    StreamLog log;
    log.listenTo(*stream);
    // A later call on the same channel: once it is answered, a stream started before would show.
    QObject context;
    QVERIFY(runTask(getStatus(&context, channel)).alive());
    QTest::qWait(200);  // past the gap limit too
    // The log holds one entry in all, the getStatus call made above.
    QCOMPARE(server.callCount(kSpeedTest), 0);
    QCOMPARE(server.calls().size(), std::size_t(1));
    QVERIFY(log.entries.isEmpty());
    QVERIFY(stream->isClosed());
    // The first listen() after the cancellation was accepted in silence; a second one on the same
    // stream is a misuse and throws.
    QVERIFY_THROWS_EXCEPTION(StateError, log.listenTo(*stream));
  }

  void aHandlerMayDestroyItsStream() {
    TestGrpcServer server(devCertsDir());
    server.behaviour().stream = {{0ms, "a"}, {0ms, "b"}, {0ms, "c"}};
    auto stream = speedTest(channelTo(server.service()), 5s);
    QStringList seen;
    stream->listen([&](tile_service::Tile tile) {
      seen << QString::fromStdString(tile.data());
      // Destroys the stream from within its own handler, so nothing after this line may use it.
      // "b" and "c" follow without delay and may already be waiting, yet must not be delivered.
      stream.reset();
    });
    QVERIFY(waitUntil([&] { return !server.calls().empty(); }));
    // Gives those two messages time to show up before the list is compared.
    QTest::qWait(200);
    QCOMPARE(seen, QStringList{"a"});
  }

 private:
  // Lives from init() to cleanup(), so the development assets are in place for the whole of a test
  // row.
  std::unique_ptr<AssetsAt> m_assets;
};

// Supplies main() with a Qt application, whose event loop the coroutines and streams need. The
// class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
