#include "core/async/with_timeout.h"
#include "core/state/bloc.h"
#include "test_support.h"

#include <QCoro/QCoroTimer>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>
#include <variant>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

struct Counter {
  int value = 0;
  bool operator==(const Counter&) const = default;
};

// No value equality: every emission counts.
struct Snapshot {
  int value = 0;
};

template <typename S>
class Holder : public Cubit<S> {
 public:
  using Cubit<S>::Cubit;
  void set(S s) { this->emitState(std::move(s)); }
};

struct Ev {
  virtual ~Ev() = default;
};
struct Append : Ev {
  explicit Append(QString t, std::chrono::milliseconds d = 0ms) : text(std::move(t)), delay(d) {}
  QString text;
  std::chrono::milliseconds delay;
};
// Fails with an error (after a delay), or with a cancellation.
struct Fail : Ev {
  explicit Fail(std::chrono::milliseconds d = 0ms) : delay(d) {}
  explicit Fail(bool c) : cancelled(c) {}
  std::chrono::milliseconds delay = 0ms;
  bool cancelled = false;
};
struct Unhandled : Ev {};

class LogBloc : public Bloc<Ev, QString> {
 public:
  LogBloc() : Bloc(QString()) {
    on<Append>([this](std::shared_ptr<const Append> e) -> QCoro::Task<void> {
      const QString before = state();
      if (e->delay > 0ms) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(e->delay);
        co_await timer;
      }
      // A handler that overlapped another would see a state changed under it.
      emitState(before + e->text);
    });
    on<Fail>([](std::shared_ptr<const Fail> e) -> QCoro::Task<void> {
      if (e->delay > 0ms) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(e->delay);
        co_await timer;
      }
      if (e->cancelled) throw CancelledError();
      throw std::runtime_error("handler failed");
    });
  }
  using Bloc::on;
};

// Answers still on their way: work left behind by a holder runs on to its end, and each test
// waits for that before the next, so nothing is still running when the program ends.
int g_running = 0;
struct Running {
  Running() { ++g_running; }
  ~Running() { --g_running; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

QCoro::Task<int> answerAfter(std::chrono::milliseconds delay) {
  Running running;
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
  co_return 1;
}

// Writes "frame gone" to its log from its destructor, showing when a coroutine frame ends.
struct FrameEnd {
  std::shared_ptr<QStringList> log;
  ~FrameEnd() { *log << QStringLiteral("frame gone"); }
};

// A holder whose handler awaits work tied to the holder, then emits a state.
class WaitingBloc : public Bloc<Ev, QString> {
 public:
  explicit WaitingBloc(std::shared_ptr<QStringList> log) : Bloc(QString()), m_log(std::move(log)) {
    on<Append>([this](std::shared_ptr<const Append> e) { return waitThenAppend(e->text, m_log); });
  }

 private:
  QCoro::Task<void> waitThenAppend(QString text, std::shared_ptr<QStringList> log) {
    FrameEnd end{log};
    *log << QStringLiteral("waiting");
    co_await withTimeout(this, answerAfter(100ms), 1h);
    emitState(state() + text);
  }

  std::shared_ptr<QStringList> m_log;
};

}  // namespace

class TestState : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() {
    QVERIFY(waitUntil([] { return g_running == 0; }));
  }

  void equalStatesAreDroppedOnlyWithValueEquality() {
    Holder<Counter> counter(Counter{});
    QSignalSpy counterSpy(&counter, &StateHolder::stateChanged);
    counter.set(Counter{0});
    counter.set(Counter{1});
    counter.set(Counter{1});
    QCOMPARE(counterSpy.count(), 1);

    Holder<Snapshot> snapshot(Snapshot{});
    QSignalSpy snapshotSpy(&snapshot, &StateHolder::stateChanged);
    snapshot.set(Snapshot{0});
    snapshot.set(Snapshot{0});
    QCOMPARE(snapshotSpy.count(), 2);

    // A variant is equality-comparable when its alternatives are.
    Holder<std::variant<Counter, std::monostate>> family(Counter{});
    QSignalSpy familySpy(&family, &StateHolder::stateChanged);
    family.set(Counter{});
    family.set(std::monostate{});
    QCOMPARE(familySpy.count(), 1);

    // …and not when one of them lacks it.
    Holder<std::variant<Counter, Snapshot>> mixed(Counter{});
    QSignalSpy mixedSpy(&mixed, &StateHolder::stateChanged);
    mixed.set(Counter{});
    QCOMPARE(mixedSpy.count(), 1);
  }

  void nothingIsEmittedAfterClose() {
    Holder<Counter> counter(Counter{});
    QSignalSpy closedSpy(&counter, &StateHolder::closed);
    counter.close();
    counter.close();
    counter.set(Counter{5});
    QCOMPARE(counter.state().value, 0);
    QCOMPARE(closedSpy.count(), 1);
  }

  void eventsAreHandledOneAtATimeInArrivalOrder() {
    LogBloc bloc;
    bloc.add<Append>("a", 30ms);
    bloc.add<Append>("b");
    bloc.add<Append>("c", 5ms);
    // Handling starts on a later turn of the event loop.
    QCOMPARE(bloc.state(), QString());
    QVERIFY(waitUntil([&] { return !bloc.isBusy(); }));
    QCOMPARE(bloc.state(), QString("abc"));
  }

  void aFailingHandlerDoesNotStopTheQueueAndOnlyFailuresAreLogged_data() {
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("a failure is logged") << false;
    QTest::newRow("a cancellation is quiet") << true;
  }
  void aFailingHandlerDoesNotStopTheQueueAndOnlyFailuresAreLogged() {
    QFETCH(bool, cancelled);
    const QRegularExpression logged(QStringLiteral("unhandled failure in an event handler"));
    if (cancelled) {
      QTest::failOnWarning(logged);
    } else {
      QTest::ignoreMessage(QtWarningMsg, logged);
    }
    LogBloc bloc;
    bloc.add<Fail>(cancelled);
    bloc.add<Append>("after");
    QVERIFY(waitUntil([&] { return bloc.state() == "after"; }));
  }

  // What a handler meets after its holder closed (the session's services are gone) is no failure
  // worth a warning.
  void aHandlerThatFailsAfterCloseEndsQuietly() {
    LogBloc bloc;
    bloc.add<Fail>(10ms);
    QCoreApplication::sendPostedEvents(&bloc, QEvent::MetaCall);
    QVERIFY(bloc.isBusy());
    bloc.close();
    QTest::failOnWarning(QRegularExpression(QStringLiteral("unhandled failure")));
    QVERIFY(waitUntil([&] { return !bloc.isBusy(); }));
  }

  void aHolderDestroyedMidHandlerEndsItQuietly() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("unhandled failure")));
    auto log = std::make_shared<QStringList>();
    auto bloc = std::make_unique<WaitingBloc>(log);
    bloc->add<Append>("x");
    QVERIFY(waitUntil([&] { return log->contains("waiting"); }));
    bloc.reset();
    // The handler unwinds with the cancellation: its frame ends and it emits nothing.
    QVERIFY(waitUntil([&] { return log->contains("frame gone"); }));
    QCOMPARE(*log, (QStringList{"waiting", "frame gone"}));
  }

  void handlerRegistrationAndAddRefuseMisuse() {
    LogBloc bloc;
    QVERIFY_THROWS_EXCEPTION(StateError, bloc.on<Append>([](std::shared_ptr<const Append>) {}));
    QVERIFY_THROWS_EXCEPTION(StateError, bloc.add<Unhandled>());
  }

  void closeDropsQueuedEvents() {
    LogBloc bloc;
    bloc.add<Append>("a");
    bloc.close();
    bloc.add<Append>("b");
    QTest::qWait(10);
    QCOMPARE(bloc.state(), QString());
  }
};

QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
