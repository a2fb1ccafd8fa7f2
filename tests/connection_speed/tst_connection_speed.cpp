// The connection speed test: its figure's text, and whole tests against the real kestrova-server
// (a figure, an expired session, a paused server, a holder closed or destroyed mid-call) and
// against the in-test server for streams the reference server never sends.

#include "server_harness.h"
#include "test_grpc_server.h"
#include "test_support.h"

#include "core/connection/connection_config.h"
#include "core/user/auth_credentials.h"
#include "features/connection_speed/connection_speed_cubit.h"
#include "platform/preferences_store.h"
#include "translations/localization.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <grpcpp/grpcpp.h>

#include <signal.h>

using kestrova::testing::ServerHarness;
using testing_support::StreamStep;
using testing_support::TestGrpcServer;
using namespace std::chrono_literals;

namespace {

// In milliseconds, the upper bound for most waits. Tests whose own outcome may take longer than
// this pass a larger number to qWaitFor.
constexpr int kWait = 20'000;
// The path as gRPC puts it on the wire, "/package.Service/method". The in-test server counts its
// calls under this key.
const std::string kSpeedTest = "/tile_service.TileProvider/speedTest";

// Every state the holder emits, as text, in order.
struct StateLog {
  // The lambda keeps a plain pointer to this log, so a log must not be copied or moved once built.
  // The state the cubit has at construction is not recorded, only the changes after it.
  explicit StateLog(ConnectionSpeedCubit& cubit) {
    QObject::connect(&cubit, &StateHolder::stateChanged, &cubit,
                     [this, &cubit] { states << describe(cubit.state()); });
  }
  // Elapsed time is left out of the text because it differs from one execution to the next, so
  // whole lists can be compared exactly. A state that matches none of the three cases reads
  // "error".
  static QString describe(const ServerConnectionSpeedState& state) {
    if (std::holds_alternative<ConnectionSpeedTestInitial>(state)) return "initial";
    if (const auto* p = std::get_if<ConnectionSpeedTestInProgress>(&state)) {
      return QStringLiteral("run %1/%2").arg(p->run).arg(p->total);
    }
    if (const auto* f = std::get_if<ConnectionSpeedTestFinished>(&state)) {
      return QStringLiteral("finished %1 tiles").arg(f->results.tiles);
    }
    return "error";
  }
  QString last() const { return states.isEmpty() ? QString() : states.last(); }
  // Judged from the logged text, not from the cubit. An empty log has not ended, so a test that
  // starts a second measurement must clear the states first, or the old end satisfies the wait at
  // once.
  bool ended() const { return last() == "error" || last().startsWith("finished"); }
  QStringList states;
};

// runsThenEnd(1, "error") gives "run 0/10", "error". With 10 runs it gives "run 0/10" to "run
// 9/10" and then the end, eleven entries.
QStringList runsThenEnd(int runs, const QString& end) {
  QStringList out;
  for (int i = 0; i < runs; ++i) out << QStringLiteral("run %1/10").arg(i);
  return out << end;
}

// Good tiles come first: tiles(7, 3) makes ten steps, of which those with i from 7 to 9 are marked
// broken. The delay belongs to each step, so it adds up over the stream.
std::vector<StreamStep> tiles(int good, int broken = 0, std::chrono::milliseconds delay = 0ms) {
  std::vector<StreamStep> steps;
  for (int i = 0; i < good + broken; ++i) steps.push_back({delay, "jpeg", i >= good});
  return steps;
}

}  // namespace

class ConnectionSpeedTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  void speedText_data();
  void speedText();

  void tenRunsAgainstTheServer();
  void expiredSessionFails();
  void pausedServerFailsAtTheMessageWatch();
  void closeAndDestroyDuringARun_data();
  void closeAndDestroyDuringARun();
  void streamOutcomes_data();
  void streamOutcomes();
  void slowTilesHitTheRunCap();
  void aChannelThatCannotBeMadeFails();
  void aNewTestStartsFromRunZero();

 private:
  // The sid is a parameter so that a test can present a session the server does not know. Needs
  // initTestCase to have started the harness, whose ports it reads.
  std::unique_ptr<ConnectionSpeedCubit> realServerCubit(const QString& sid) const {
    const ConnectionConfig config(QStringLiteral("localhost"), m_server->servicePorts());
    AuthCredentials credentials;
    credentials.sid = sid;
    return std::make_unique<ConnectionSpeedCubit>(credentials, config.imageService());
  }
  // The fixed sid is what streamOutcomes later looks for in the metadata of the recorded call.
  static std::unique_ptr<ConnectionSpeedCubit> scriptedCubit(const TestGrpcServer& server) {
    AuthCredentials credentials;
    credentials.sid = QStringLiteral("scripted");
    return std::make_unique<ConnectionSpeedCubit>(credentials, server.service());
  }

  // Started once and shared by the tests that need the real server. A test that changes its
  // process state must put it back before returning.
  std::unique_ptr<ServerHarness> m_server;
  QString m_sid;
};

void ConnectionSpeedTest::initTestCase() {
  m_server = std::make_unique<ServerHarness>();
  // When a check fails here, Qt Test runs none of the test functions, so they may rely on a
  // running server and a valid sid.
  QVERIFY(m_server->start());
  m_sid = QString::fromStdString(m_server->loginSid(m_server->createUser(0)));
  QVERIFY(!m_sid.isEmpty());
}

void ConnectionSpeedTest::cleanupTestCase() {
  m_server.reset();
}

void ConnectionSpeedTest::speedText_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<int>("tilesCount");
  QTest::addColumn<qint64>("micros");
  QTest::addColumn<QString>("figure");

  for (const QString language : {QStringLiteral("en"), QStringLiteral("ru")}) {
    // Fills in the language, which is the first column. The callers stream the other three values
    // in the order of addColumn.
    const auto row = [&](const char* name) -> QTestData& {
      return QTest::newRow(qPrintable(language + ": " + name)) << language;
    };
    row("ten runs of 0.4 s") << 100 << qint64(4'000'000) << "25.0";
    // 100 tiles in 2.4 s are 41.67 a second, shown with three significant digits as 41.7.
    row("a third digit rounded") << 100 << qint64(2'400'000) << "41.7";
    row("trailing zeros kept") << 100 << qint64(12'500'000) << "8.00";
    row("three whole digits") << 100 << qint64(1'000'000) << "100";
    row("over 100 ms, no whole-millisecond rounding") << 100 << qint64(150'000) << "667";
    row("exponent from 1000") << 100 << qint64(100'000) << "1.00e+3";
    // 100 / 0.081 s = 1234.6, so three digits in exponent form give 1.23e+3.
    row("exponent, rounded") << 100 << qint64(81'000) << "1.23e+3";
    // 100 / 0.0004 s = 250 000. Counted in whole milliseconds the time would be 0 and there would
    // be no figure at all.
    row("under one millisecond") << 100 << qint64(400) << "2.50e+5";
    // Zero elapsed time must not be divided by, and a dash stands in for the number.
    row("no time measured") << 100 << qint64(0) << "-";
  }
}

void ConnectionSpeedTest::speedText() {
  QFETCH(QString, language);
  QFETCH(int, tilesCount);
  QFETCH(qint64, micros);
  QFETCH(QString, figure);
  engine::Engine engine;
  // The stored locale has to be in place before the store is opened and Localization is built from
  // it.
  testing_support::fakePreferences(engine, {{"locale", language}});
  auto store = testing_support::runTask(platform::PreferencesStore::open(engine));
  Localization localization(*store);
  // The expected text below comes from this same object, so a fallback to another language would
  // go unnoticed without this check.
  QCOMPARE(localization.language(), language);

  const ConnectionSpeedTestResults results{tilesCount, std::chrono::microseconds(micros)};
  QCOMPARE(results.toShortString(localization), figure + " " +
                                                    localization.tr(QStringLiteral("tile.tiles")) +
                                                    "/" + localization.tr(QStringLiteral("sec")));
  // Both sides of the comparison above may go through the same lookup, which would hide a missing
  // translation. These two checks would not.
  QVERIFY(localization.contains(QStringLiteral("tile.tiles")));
  QVERIFY(localization.contains(QStringLiteral("sec")));
}

void ConnectionSpeedTest::tenRunsAgainstTheServer() {
  auto cubit = realServerCubit(m_sid);
  StateLog log(*cubit);
  QElapsedTimer clock;
  clock.start();
  cubit->update(ImageQuality::hq);
  QVERIFY(QTest::qWaitFor([&] { return log.ended(); }, kWait));
  QCOMPARE(log.states, runsThenEnd(10, "finished 100 tiles"));
  // A reference into the cubit's state, good as long as no further test is started.
  const auto& results = std::get<ConnectionSpeedTestFinished>(cubit->state()).results;
  QVERIFY(results.elapsed.count() > 0);
  // The clock started before update() and is read after the end, so the time the cubit measured
  // cannot exceed it.
  QVERIFY(results.elapsed <= std::chrono::milliseconds(clock.elapsed()));
  QVERIFY(results.tilesPerSecond().value() > 0);
  QVERIFY(!cubit->isCallActive());
}

void ConnectionSpeedTest::expiredSessionFails() {
  // The server refuses at once: before this was checked, such a run counted ten tiles in no time.
  auto cubit = realServerCubit(QStringLiteral("not-a-session"));
  StateLog log(*cubit);
  cubit->update(ImageQuality::hq);
  QVERIFY(QTest::qWaitFor([&] { return log.ended(); }, kWait));
  // A failure in run 0 ends the whole test: no run 1 follows.
  QCOMPARE(log.states, runsThenEnd(1, "error"));
}

void ConnectionSpeedTest::pausedServerFailsAtTheMessageWatch() {
  auto cubit = realServerCubit(m_sid);
  StateLog log(*cubit);
  // A first test connects the channel.
  cubit->update(ImageQuality::vlq);
  QVERIFY(QTest::qWaitFor([&] { return log.ended(); }, kWait));
  QVERIFY(log.last().startsWith("finished"));

  const qint64 pid = m_server->pid();
  QVERIFY(pid > 0);
  // SIGSTOP freezes the process but leaves its sockets open, so the client meets silence and not a
  // broken connection.
  QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
  // Without this the "finished" of the first test would end the next wait immediately.
  log.states.clear();
  QElapsedTimer clock;
  clock.start();
  cubit->update(ImageQuality::vlq);
  // Kept in a variable because a failing QVERIFY returns from the function, which would leave the
  // server stopped for the tests after this one. SIGCONT has to come first.
  const bool ended = QTest::qWaitFor([&] { return log.ended(); }, 25'000);
  const qint64 waited = clock.elapsed();
  ::kill(pid_t(pid), SIGCONT);
  QVERIFY(ended);
  QCOMPARE(log.states, runsThenEnd(1, "error"));
  // The message watch, well before the run's 30-s cap (its timer may fire up to 5 % early).
  QVERIFY2(waited >= 4'700 && waited < 20'000, qPrintable(QString::number(waited)));
  QVERIFY(!cubit->isCallActive());

  // The server is back: a new test runs from run 0 to its end.
  log.states.clear();
  cubit->update(ImageQuality::vlq);
  QVERIFY(QTest::qWaitFor([&] { return log.ended(); }, kWait));
  QCOMPARE(log.states, runsThenEnd(10, "finished 100 tiles"));
}

void ConnectionSpeedTest::closeAndDestroyDuringARun_data() {
  QTest::addColumn<bool>("destroy");
  QTest::newRow("closed (logout)") << false;
  QTest::newRow("destroyed with the session") << true;
}

void ConnectionSpeedTest::closeAndDestroyDuringARun() {
  QFETCH(bool, destroy);
  TestGrpcServer server(testing_support::devCertsDir());
  // Ten tiles at 1.5 s each make a run of about 15 s, so closing after 300 ms falls well inside
  // run 0.
  server.behaviour().stream = tiles(10, 0, 1500ms);
  auto cubit = scriptedCubit(server);
  StateLog log(*cubit);
  cubit->update(ImageQuality::hq);
  QVERIFY(QTest::qWaitFor([&] { return server.callCount(kSpeedTest) == 1; }, kWait));
  QTest::qWait(300);
  QCOMPARE(log.states, QStringList{"run 0/10"});

  if (destroy) {
    // Leaves the pointer null, which is how the last block knows there is no holder left to press
    // again.
    cubit.reset();
  } else {
    cubit->close();
    // Checked without waiting: close() must have dropped the call by the time it returns.
    QVERIFY(!cubit->isCallActive());
  }
  // The call is cancelled on the wire, and nothing is emitted any more.
  QVERIFY(QTest::qWaitFor([&] { return server.calls().at(0).cancelled; }, kWait));
  // Longer than the 1.5 s between tiles, so a tile still being delivered would have had time to
  // show up in the log.
  QTest::qWait(2'000);
  QCOMPARE(log.states, QStringList{"run 0/10"});
  QCOMPARE(server.callCount(kSpeedTest), 1);
  if (cubit) {
    cubit->update(ImageQuality::hq);  // a closed holder starts nothing
    QTest::qWait(200);
    QCOMPARE(server.callCount(kSpeedTest), 1);
  }
}

void ConnectionSpeedTest::streamOutcomes_data() {
  QTest::addColumn<int>("good");
  QTest::addColumn<int>("broken");
  QTest::addColumn<int>("finalCode");
  QTest::addColumn<QStringList>("states");

  // A run needs no full set of ten tiles. With a clean end its four count, and ten such runs make
  // 40.
  QTest::newRow("four tiles, then a clean end: four count")
      << 4 << 0 << 0 << runsThenEnd(10, "finished 40 tiles");
  QTest::newRow("broken tiles do not count") << 7 << 3 << 0 << runsThenEnd(10, "finished 70 tiles");
  QTest::newRow("only broken tiles: nothing measured") << 0 << 10 << 0 << runsThenEnd(1, "error");
  QTest::newRow("no tile at all") << 0 << 0 << 0 << runsThenEnd(1, "error");
  // The final status outweighs the tiles: ten good ones followed by INTERNAL still fail the run.
  QTest::newRow("every tile, then an error status")
      << 10 << 0 << int(grpc::StatusCode::INTERNAL) << runsThenEnd(1, "error");
  QTest::newRow("broken off after some tiles")
      << 3 << 0 << int(grpc::StatusCode::UNAVAILABLE) << runsThenEnd(1, "error");
}

void ConnectionSpeedTest::streamOutcomes() {
  QFETCH(int, good);
  QFETCH(int, broken);
  QFETCH(int, finalCode);
  QFETCH(QStringList, states);
  TestGrpcServer server(testing_support::devCertsDir());
  server.behaviour().stream = tiles(good, broken);
  server.behaviour().streamFinalCode = finalCode;
  auto cubit = scriptedCubit(server);
  StateLog log(*cubit);
  cubit->update(ImageQuality::hq);
  QVERIFY(QTest::qWaitFor([&] { return log.ended(); }, kWait));
  QCOMPARE(log.states, states);
  // Each run is one call, carrying the session.
  QCOMPARE(server.callCount(kSpeedTest), states.size() - 1);
  const auto sid = server.calls().at(0).metadata.find("sid");
  QVERIFY(sid != server.calls().at(0).metadata.end());
  QCOMPARE(sid->second, std::string("scripted"));
}

void ConnectionSpeedTest::slowTilesHitTheRunCap() {
  // A tile every 4 s keeps the message watch quiet; the run's 30-s cap ends it and its call.
  TestGrpcServer server(testing_support::devCertsDir());
  // Ten tiles at 4 s would need 40 s, so the stream cannot finish before the cap.
  server.behaviour().stream = tiles(10, 0, 4'000ms);
  auto cubit = scriptedCubit(server);
  StateLog log(*cubit);
  QElapsedTimer clock;
  clock.start();
  cubit->update(ImageQuality::hq);
  QVERIFY(QTest::qWaitFor([&] { return log.ended(); }, 45'000));
  const qint64 waited = clock.elapsed();
  QCOMPARE(log.states, runsThenEnd(1, "error"));
  QVERIFY2(waited >= 29'900, qPrintable(QString::number(waited)));
  QVERIFY(QTest::qWaitFor([&] { return server.calls().at(0).cancelled; }, kWait));
}

void ConnectionSpeedTest::aChannelThatCannotBeMadeFails() {
  QTemporaryDir noCertificates;
  // Saved to be restored before the first check, since a failing QVERIFY would otherwise leak the
  // empty directory into later tests. The swap covers both the cubit's construction and its
  // update().
  const QByteArray assets = qgetenv("KESTROVA_ASSETS_DIR");
  qputenv("KESTROVA_ASSETS_DIR", noCertificates.path().toUtf8());
  auto cubit = realServerCubit(m_sid);
  StateLog log(*cubit);
  cubit->update(ImageQuality::hq);
  const bool ended = QTest::qWaitFor([&] { return log.ended(); }, kWait);
  qputenv("KESTROVA_ASSETS_DIR", assets);
  QVERIFY(ended);
  // Only the end is compared, which leaves open whether a run is announced before the failure.
  QCOMPARE(log.last(), QStringLiteral("error"));
}

void ConnectionSpeedTest::aNewTestStartsFromRunZero() {
  // Pressed again mid-test: the call under way is cancelled and the count starts over.
  TestGrpcServer server(testing_support::devCertsDir());
  server.behaviour().stream = tiles(10, 0, 200ms);
  auto cubit = scriptedCubit(server);
  StateLog log(*cubit);
  cubit->update(ImageQuality::hq);
  QVERIFY(QTest::qWaitFor([&] { return server.callCount(kSpeedTest) == 1; }, kWait));
  QTest::qWait(300);  // the server has read its script for that call
  // Without delays the second test ends quickly, while the first call keeps the slow script it
  // started with.
  server.behaviour().stream = tiles(10);
  cubit->update(ImageQuality::hq);
  QVERIFY(QTest::qWaitFor([&] { return log.ended(); }, kWait));
  // The full list is not compared because it also holds states of the abandoned test.
  QCOMPARE(log.states.last(), QStringLiteral("finished 100 tiles"));
  QVERIFY(QTest::qWaitFor([&] { return server.calls().at(0).cancelled; }, kWait));
  // One cancelled call and the ten runs of the new test.
  QCOMPARE(server.callCount(kSpeedTest), 11);
}

QTEST_GUILESS_MAIN(ConnectionSpeedTest)
#include "tst_connection_speed.moc"
