// The connection watch against a real gRPC server on 127.0.0.1, the internet checker against a
// local HTTP endpoint, the replay of held-back events, and the no-connection bar.

#include "connection_event_log.h"
#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/auto_reconnecting_bloc.h"
#include "core/stable_connection/connection_controller.h"
#include "core/stable_connection/internet_checker.h"
#include "core/widgets/connection_monitor.h"
#include "platform/connectivity.h"
#include "platform/preferences_store.h"
#include "server_harness.h"
#include "test_grpc_server.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/plugin_channels.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

using namespace std::chrono_literals;
using testing_support::devCertsDir;
using testing_support::fakeChannel;
using testing_support::runTask;
using testing_support::TestGrpcServer;
using testing_support::waitUntil;
namespace ch = engine::channels;

namespace {

// The connectivity plug-in, scripted: the kinds of link that are up.
class FakeConnectivity {
 public:
  explicit FakeConnectivity(engine::Engine& engine) : m_engine(engine) {
    // Whatever method is called, the answer is the present list, so the reply and the notification
    // in set() draw on the same state.
    fakeChannel(engine, ch::kConnectivity, [this](const engine::MethodCall&) {
      return engine::MethodResult::success(m_kinds);
    });
  }
  void set(QStringList kinds) {
    // Stored before the notification goes out, so code that reacts by asking for the links gets
    // the new list and not the old one.
    m_kinds = std::move(kinds);
    m_engine.channel(ch::kConnectivity).notify(ch::connectivity::kChanged, m_kinds);
  }

 private:
  engine::Engine& m_engine;
  QStringList m_kinds{QStringLiteral("ethernet")};
};

// A local HTTP endpoint that answers every request with 204.
class HttpEndpoint {
 public:
  HttpEndpoint() {
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      // One newConnection signal may stand for several waiting sockets, so the queue is emptied
      // each time.
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          socket->readAll();
          // Counts reads, not parsed requests. That is enough here, as the tests only ask whether
          // the endpoint was contacted at all.
          ++m_requests;
          socket->write(
              "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          // Closes only after the pending answer has been sent, as the Connection: close header
          // promises. The socket then deletes itself through the disconnected signal.
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // Without a port argument the system picks a free one, so url() is only meaningful after this
    // call.
    m_server.listen(QHostAddress::LocalHost);
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
  }
  int requests() const { return m_requests; }

 private:
  QTcpServer m_server;
  int m_requests = 0;
};

// A loopback port where nothing listens.
int closedPort() {
  // Listening makes the system choose a free port, and the destructor releases it on return. A
  // test can therefore first watch a port with no server and later start one on that same port.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();
}

// The first value is the interval between probes. At 200 ms, the waits of 400 to 600 ms in the
// tests below span two or three of them.
const ConnectionWatchTimings kQuick{200ms, 2000ms, 1000ms};

// With the default empty list no HTTP request is made and the state of the link alone decides,
// which keeps the connection watch tests independent of any endpoint.
std::unique_ptr<InternetChecker> checkerOn(engine::Engine& engine, QList<QUrl> endpoints = {}) {
  return std::make_unique<InternetChecker>(
      std::make_unique<platform::Connectivity>(engine),
      InternetCheckerSettings{std::move(endpoints), 100ms, 1000ms});
}

// --- a holder that talks to the server ---

struct ProbeEvent : RiverEvent {};
// LoadEvent and SaveEvent share a base but are separate classes, because held-back events are
// remembered by class. The value tells which of several events of a class was kept.
struct LoadEvent : ProbeEvent {
  explicit LoadEvent(int v) : value(v) {}
  int value;
};
struct SaveEvent : ProbeEvent {
  explicit SaveEvent(int v) : value(v) {}
  int value;
};

// Records "<kind><value>" for each event it handles; a handler "fails" (leaves the event
// remembered) while `failing` is set.
class Holder : public AutoReconnectingBloc<ProbeEvent, QStringList> {
 public:
  // The state starts as an empty list and grows by one entry per handled event, so its size is the
  // number of handler runs.
  explicit Holder(RiverStreams& river) : AutoReconnectingBloc(river, {}) {
    on<LoadEvent>([this](std::shared_ptr<const LoadEvent> e) { handled("load", e->value); });
    on<SaveEvent>([this](std::shared_ptr<const SaveEvent> e) { handled("save", e->value); });
  }
  bool failing = false;
  using AutoReconnectingBloc::reportConnectionProblem;

 private:
  void handled(const char* kind, int value) {
    // The entry is added before success is decided, so a failed attempt is visible in the state as
    // well.
    emitState(state() + QStringList{QString::fromLatin1(kind) + QString::number(value)});
    // Without this call the event stays remembered and is handled again after the next return of
    // the connection.
    if (!failing) markEventHandled();
  }
};

// Puts the event on the shared bus, as the watch or a holder would. The holders react on a later
// turn of the event loop, so tests wait for the effect.
void publish(RiverStreams& river, bool on) {
  if (on) {
    river.sink<ConnectionEvent>().add<ConnectionOn>();
  } else {
    river.sink<ConnectionEvent>().add<ConnectionOff>();
  }
}

}  // namespace

class TestStableConnection : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void stateTextNamesWhatIsMissing_data() {
    QTest::addColumn<bool>("internet");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("text");
    QTest::newRow("both") << true << true << "ok";
    QTest::newRow("no server") << true << false << "no connection to server";
    QTest::newRow("no internet") << false << true << "no internet";
    // With both missing, the internet is named: the server cannot be judged without it, so it
    // takes precedence.
    QTest::newRow("neither") << false << false << "no internet";
  }
  void stateTextNamesWhatIsMissing() {
    QFETCH(bool, internet);
    QFETCH(bool, server);
    QFETCH(QString, text);
    const KestrovaConnectionState state = KestrovaConnectionState{}.copyWith(internet, server);
    QCOMPARE(state.toString(), text);
    // An empty optional means keep the present value. Only the server flag is flipped here, and
    // the internet flag must come through unchanged.
    QCOMPARE(state.copyWith(std::nullopt, !server), (KestrovaConnectionState{internet, !server}));
  }

  // --- the internet checker ---

  void theInternetCheckerFollowsInterfacesAndEndpoints_data() {
    QTest::addColumn<QString>("endpoint");  // "none", "answering", "closed"
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("connected");
    QTest::newRow("no endpoints, link up") << "none" << QStringList{"wifi"} << true;
    QTest::newRow("no endpoints, no link") << "none" << QStringList{"none"} << false;
    QTest::newRow("endpoint answers") << "answering" << QStringList{"ethernet"} << true;
    QTest::newRow("endpoint closed") << "closed" << QStringList{"ethernet"} << false;
    QTest::newRow("no link, endpoint not asked") << "answering" << QStringList{"none"} << false;
  }
  void theInternetCheckerFollowsInterfacesAndEndpoints() {
    QFETCH(QString, endpoint);
    QFETCH(QStringList, links);
    QFETCH(bool, connected);
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    // Set before the checker exists, so its very first check already sees these links.
    connectivity.set(links);
    HttpEndpoint http;
    QList<QUrl> endpoints;
    if (endpoint == "answering") endpoints << http.url();
    // A port that refuses the connection, unlike an empty list, does make the checker ask, and the
    // refusal counts as no internet.
    if (endpoint == "closed")
      endpoints << QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
    auto checker = checkerOn(engine, endpoints);
    QList<bool> reports;
    connect(checker.get(), &InternetChecker::statusChanged, [&](bool c) { reports << c; });
    checker->start();
    QVERIFY(waitUntil([&] { return !reports.isEmpty(); }));
    QCOMPARE(reports.first(), connected);
    // In the closed row the checker asks another port, so this endpoint must see no request
    // either. It is contacted only in the answering row.
    if (!links.contains("none")) QCOMPARE(http.requests() > 0, endpoint == "answering");
    if (links.contains("none")) QCOMPARE(http.requests(), 0);
    // Later probes with the same outcome report nothing.
    QTest::qWait(350);
    // A single report after several probes shows that the signal tells of changes, not of probe
    // results.
    QCOMPARE(reports.size(), 1);
  }

  void losingTheLastLinkIsReportedAtOnce() {
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    HttpEndpoint http;
    auto checker = checkerOn(engine, {http.url()});
    QList<bool> reports;
    connect(checker.get(), &InternetChecker::statusChanged, [&](bool c) { reports << c; });
    checker->start();
    // Compares the whole list, so a wrong report before the right one would make the wait fail.
    QVERIFY(waitUntil([&] { return reports == QList<bool>{true}; }));
    connectivity.set({QStringLiteral("none")});
    QCOMPARE(reports, (QList<bool>{true, false}));  // within the notification, before any probe
    connectivity.set({QStringLiteral("wifi")});
    // The return, unlike the loss, has to be waited for: a link that is up does not yet prove that
    // the endpoint answers.
    QVERIFY(waitUntil([&] { return reports == QList<bool>{true, false, true}; }));
  }

  // --- the connection watch ---

  void aReachableServerPublishesNothing() {
    TestGrpcServer server(devCertsDir());
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    RiverStreams river;
    BusLog log(river);
    ConnectionController watch(server.service(), river, checkerOn(engine), kQuick);
    // Three answered probes make the empty log meaningful. Checked earlier, it could be empty
    // simply because nothing had happened yet.
    QVERIFY(waitUntil([&] { return server.callCount("/StatusService/getStatus") >= 3; }));
    QCOMPARE(watch.state().toString(), QStringLiteral("ok"));
    QVERIFY(log.events().isEmpty());
  }

  // The status answers of the real server carry its version, which the watch keeps for the
  // benchmark's saved results.
  void theWatchHearsTheServersVersion() {
    kestrova::testing::ServerHarness server;
    QVERIFY(server.start());
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    RiverStreams river;
    ConnectionController watch(
        {QStringLiteral("localhost"), server.port(kestrova::server::PortRole::Check), true}, river,
        checkerOn(engine), kQuick);
    // The version is empty until the first status answer has arrived, so the test waits for the
    // text and not merely for an ok state.
    QVERIFY(waitUntil([&] { return !watch.serverVersion().isEmpty(); }));
    QCOMPARE(watch.serverVersion(), QStringLiteral(KESTROVA_EXPECTED_VERSION));
    QCOMPARE(watch.state().toString(), QStringLiteral("ok"));
  }

  // The two rows reach the same loss by different ways: a connection that fails, and an answer in
  // which the server denies being alive.
  void oneOffPerLossAndOneOnPerReturn_data() {
    QTest::addColumn<bool>("stopTheServer");  // else: the server says it is not alive
    QTest::newRow("server gone") << true;
    QTest::newRow("server not alive") << false;
  }
  void oneOffPerLossAndOneOnPerReturn() {
    QFETCH(bool, stopTheServer);
    auto server = std::make_unique<TestGrpcServer>(devCertsDir());
    // Kept before the server is destroyed. The watch holds on to this address, so the replacement
    // has to listen on the same port.
    const int port = server->port();
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    RiverStreams river;
    BusLog log(river);
    ConnectionController watch(server->service(), river, checkerOn(engine), kQuick);
    // Makes sure the watch has first seen a good server, so that what follows is a change from
    // connected to lost.
    QVERIFY(waitUntil([&] { return server->callCount("/StatusService/getStatus") >= 1; }));

    if (stopTheServer) {
      server.reset();
    } else {
      server->behaviour().alive = false;
    }
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off"}; }));
    QCOMPARE(watch.state().toString(), QStringLiteral("no connection to server"));
    QTest::qWait(600);  // several failed probes
    // Several probes failed by now, yet the loss was published once. Repeated failures must not
    // send further events to the holders.
    QCOMPARE(log.events(), QStringList{"off"});

    if (stopTheServer) {
      server = std::make_unique<TestGrpcServer>(devCertsDir(), port);
    } else {
      server->behaviour().alive = true;
    }
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off", "on"}; }));
    QCOMPARE(watch.state().toString(), QStringLiteral("ok"));
    QTest::qWait(400);
    QCOMPARE(log.events(), (QStringList{"off", "on"}));
  }

  // The two causes overlap: the server is away from the start, and the internet goes and comes
  // back meanwhile. The bus carries one loss until both are there again.
  void theInternetAndTheServerLostTogetherMakeOneLossAndOneReturn() {
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    RiverStreams river;
    BusLog log(river);
    const int port = closedPort();
    ConnectionController watch({QStringLiteral("localhost"), port, true}, river, checkerOn(engine),
                               kQuick);
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off"}; }));

    connectivity.set({QStringLiteral("none")});
    // The state follows the internet although no event is published, so it has to be read from the
    // watch and not from the log.
    QVERIFY(waitUntil([&] { return !watch.state().internetConn; }));
    QCOMPARE(watch.state().toString(), QStringLiteral("no internet"));
    connectivity.set({QStringLiteral("ethernet")});
    QVERIFY(waitUntil([&] { return watch.state().internetConn; }));
    QTest::qWait(300);
    QCOMPARE(log.events(), QStringList{"off"});  // the server is still away

    // Only now does the last missing part return, on the port the watch has been probing, and the
    // single on event follows.
    TestGrpcServer server(devCertsDir(), port);
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off", "on"}; }));
  }

  void aHolderReportWhileAllIsWellIsAnsweredByAReturn() {
    TestGrpcServer server(devCertsDir());
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    RiverStreams river;
    BusLog log(river);
    // A long interval: the answer must come from the probe that the report starts.
    ConnectionController watch(server.service(), river, checkerOn(engine), {60s, 2s, 1s});
    // Waits for exactly one probe, the one made at the start. With a 60 s interval no other can
    // fall inside the test by itself.
    QVERIFY(waitUntil([&] { return server.callCount("/StatusService/getStatus") == 1; }));

    // Stands in for a holder that ran into trouble. The watch believes all is well, so it probes
    // at once and publishes the return; otherwise the holders would stay held back.
    publish(river, false);
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off", "on"}; }));
    // One probe at the start and one started by the report, so the return comes from a fresh
    // answer and not from the remembered state.
    QCOMPARE(server.callCount("/StatusService/getStatus"), 2);
  }

  void aHolderReportDuringARealLossAddsNoSecondOff() {
    auto server = std::make_unique<TestGrpcServer>(devCertsDir());
    const int port = server->port();
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    RiverStreams river;
    BusLog log(river);
    ConnectionController watch(server->service(), river, checkerOn(engine), kQuick);
    QVERIFY(waitUntil([&] { return server->callCount("/StatusService/getStatus") >= 1; }));

    server.reset();
    publish(river, false);  // the holder noticed first
    QTest::qWait(600);
    // The single off is the holder's own. The watch finds the same loss with its probes and must
    // see that it has already been announced.
    QCOMPARE(log.events(), QStringList{"off"});
    QCOMPARE(watch.state().toString(), QStringLiteral("no connection to server"));

    server = std::make_unique<TestGrpcServer>(devCertsDir(), port);
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off", "on"}; }));
  }

  void missingCertificatesMakeTheServerUnreachable() {
    TestGrpcServer server(devCertsDir());
    const QByteArray old = qgetenv("KESTROVA_ASSETS_DIR");
    // Points the lookup of the certificates at a directory that does not exist. The server itself
    // was started before and keeps running.
    qputenv("KESTROVA_ASSETS_DIR", "/nonexistent");
    engine::Engine engine;
    FakeConnectivity connectivity(engine);
    RiverStreams river;
    BusLog log(river);
    ConnectionController watch(server.service(), river, checkerOn(engine), kQuick);
    // The result is kept instead of being verified here, because a failing QVERIFY leaves the
    // function at once and the changed environment would then reach the later tests.
    const bool off = waitUntil([&] { return log.events() == QStringList{"off"}; });
    qputenv("KESTROVA_ASSETS_DIR", old);
    QVERIFY(off);
    // No call got through to the server, so the loss came from the client side.
    QCOMPARE(server.calls().size(), std::size_t(0));
    // The same watch recovers once the directory is restored, which shows that the certificates
    // are looked up again for a later probe and not just once.
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off", "on"}; }));
  }

  // --- holding back and replaying ---

  void eventsDuringALossAreHandledOncePerClassAfterTheReturn() {
    RiverStreams river;
    Holder holder(river);
    publish(river, false);
    // The holder must know of the loss before events are added, or it would handle them straight
    // away.
    QVERIFY(waitUntil([&] { return !holder.isConnected(); }));
    holder.add<LoadEvent>(1);
    holder.add<SaveEvent>(1);
    holder.add<LoadEvent>(2);
    holder.add<LoadEvent>(3);
    // Four events but two classes. A later event of a class replaces the earlier one, so load 1
    // and 2 give way to load 3, and save 1 stays.
    QCOMPARE(holder.pendingCount(), std::size_t(2));
    QTest::qWait(20);
    QVERIFY(holder.state().isEmpty());

    publish(river, true);
    QVERIFY(waitUntil([&] { return holder.state().size() == 2; }));
    // The load comes first although load 3 was the last event added: replacing an event does not
    // move its class to the end.
    QCOMPARE(holder.state(), (QStringList{"load3", "save1"}));
    // The replayed events were marked as handled, so nothing may be repeated afterwards.
    QTest::qWait(20);
    QCOMPARE(holder.state().size(), 2);
  }

  void withoutEventsDuringALossOnlyAnUnfinishedEventIsReplayed_data() {
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QStringList>("handled");
    QTest::newRow("handler failed") << true << QStringList{"load7", "load7"};
    QTest::newRow("handler succeeded") << false << QStringList{"load7"};
  }
  void withoutEventsDuringALossOnlyAnUnfinishedEventIsReplayed() {
    QFETCH(bool, failing);
    QFETCH(QStringList, handled);
    RiverStreams river;
    Holder holder(river);
    holder.failing = failing;
    holder.add<LoadEvent>(7);
    QVERIFY(waitUntil([&] { return holder.state().size() == 1; }));
    // Cleared before the replay so that the second attempt succeeds. In the failing row the first
    // attempt has left load 7 remembered.
    holder.failing = false;
    publish(river, false);
    publish(river, true);
    // A fixed wait, because the row whose handler succeeded expects that nothing further happens.
    QTest::qWait(50);
    QCOMPARE(holder.state(), handled);
  }

  void aReportedProblemHoldsEveryHolderBack() {
    RiverStreams river;
    BusLog log(river);
    Holder reporter(river);
    Holder other(river);
    // The report travels over the shared bus and not just inside the reporter, which is why the
    // other holder is held back too.
    reporter.reportConnectionProblem();
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off"}; }));
    QVERIFY(!reporter.isConnected());
    QVERIFY(!other.isConnected());
    other.add<SaveEvent>(2);
    QTest::qWait(20);
    QVERIFY(other.state().isEmpty());
    publish(river, true);
    QVERIFY(waitUntil([&] { return other.state() == QStringList{"save2"}; }));
  }

  // --- the no-connection bar ---

  void theMonitorGreysTheScreenWhileOffAndClosesDialogsOnReturn() {
    engine::Engine engine;
    // Localization needs a preferences store, and an empty one is enough. The expected text is
    // taken from the same object below, so the language does not matter.
    fakeChannel(engine, ch::kPreferences, [](const engine::MethodCall&) {
      return engine::MethodResult::success(QVariantMap{});
    });
    auto store = runTask(platform::PreferencesStore::open(engine));
    Localization localization(*store);
    RiverStreams river;
    int clicks = 0;
    // Has no parent at first. The monitor takes it in as its content, which is also what allows
    // mapTo() below to translate its position.
    auto* button = new QPushButton(QStringLiteral("press"));
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    ConnectionMonitor monitor(button, river, localization);
    monitor.resize(400, 300);
    monitor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&monitor));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);

    publish(river, false);
    QVERIFY(waitUntil([&] { return monitor.showsNoConnection(); }));
    auto* bar = monitor.findChild<QLabel*>();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->text(), localization.tr(QStringLiteral("connection.no_connection")));
    // The bar takes space above the screen, so the button is moved down and not covered by it.
    QVERIFY(button->y() > 0);
    // Clicking the button directly would hand it the event whatever lies on top. childAt() finds
    // the widget that a real pointer would hit at the button's centre, so an overlay in front gets
    // the click instead.
    QTest::mouseClick(monitor.childAt(button->mapTo(&monitor, button->rect().center())),
                      Qt::LeftButton);
    QCOMPARE(clicks, 1);  // the pointer does not reach the screen

    // Created after the monitor and with it as parent, so it is destroyed first and is not deleted
    // a second time by its parent.
    QDialog dialog(&monitor);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    publish(river, true);
    QVERIFY(waitUntil([&] { return !monitor.showsNoConnection(); }));
    // The bar is hidden and not deleted, so the pointer found earlier can still be used here.
    QVERIFY(!bar->isVisible());
    QVERIFY(waitUntil([&] { return !dialog.isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
  }

  void aMonitorMadeAfterALossShowsTheScreenUntilTheNextEvent() {
    engine::Engine engine;
    fakeChannel(engine, ch::kPreferences, [](const engine::MethodCall&) {
      return engine::MethodResult::success(QVariantMap{});
    });
    auto store = runTask(platform::PreferencesStore::open(engine));
    Localization localization(*store);
    RiverStreams river;
    BusLog log(river);
    publish(river, false);
    // Waits until the loss has been delivered on the bus, so the monitor made next has truly
    // missed it.
    QVERIFY(waitUntil([&] { return !log.events().isEmpty(); }));
    ConnectionMonitor monitor(new QWidget, river, localization);
    // The bus does not repeat its last event to a latecomer, and the monitor does not ask for the
    // present state. It starts by showing the screen.
    QVERIFY(!monitor.showsNoConnection());
    publish(river, false);
    QVERIFY(waitUntil([&] { return monitor.showsNoConnection(); }));
  }
};

// The monitor tests need real widgets, so this runs with a full application, not the guiless one.
QTEST_MAIN(TestStableConnection)
#include "tst_stable_connection.moc"
