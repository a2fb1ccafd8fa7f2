/*
 * Checks an event bus and the holders that use it: events added to a sink reach the matching
 * streams' listeners on a later turn of the event loop. Recorder and SceneWatcher turn bus events
 * into states, while Announcer and AnnouncingCubit publish SceneEvents. Each test creates its
 * RiverStreams before the subscriptions and holders on it, so those are destroyed first. Delivery
 * tests must spin the event loop before they compare; a fixed wait gives an unwanted extra
 * delivery time to show.
 */
#include "core/river_bloc/river_bloc.h"
#include "test_support.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

struct ConnectionEvent : RiverEvent {};
struct ConnectionOn : ConnectionEvent {};
struct ConnectionOff : ConnectionEvent {};
struct SceneEvent : RiverEvent {
  // The default lets a test add a SceneEvent without arguments when only its arrival matters.
  explicit SceneEvent(int i = 0) : index(i) {}
  int index;
};

// Records which bus events it handled, in order.
class Recorder : public RiverBloc<RiverEvent, QStringList> {
 public:
  // Each handler appends to the previous list, so the state doubles as a log: off then on gives
  // {"off", "on"}.
  explicit Recorder(RiverStreams& river) : RiverBloc(river, {}) {
    onRiverStream<ConnectionEvent, ConnectionOn>(
        [this](std::shared_ptr<const ConnectionOn>) { emitState(state() + QStringList{"on"}); });
    onRiverStream<ConnectionEvent, ConnectionOff>(
        [this](std::shared_ptr<const ConnectionOff>) { emitState(state() + QStringList{"off"}); });
    // Without effect: ConnectionOn already has a handler and a subscription.
    onRiverStream<ConnectionEvent, ConnectionOn>(
        [this](std::shared_ptr<const ConnectionOn>) { emitState(state() + QStringList{"twice"}); });
  }
};

// Publishes a SceneEvent at once (a method) or after a wait (an event, handled by a coroutine).
struct Announce : RiverEvent {
  explicit Announce(int i) : index(i) {}
  int index;
};

class Announcer : public RiverBloc<RiverEvent, int> {
 public:
  explicit Announcer(RiverStreams& river) : RiverBloc(river, 0) {
    // The shared pointer is taken by value, so the coroutine's frame keeps the event alive across
    // the wait. The captured this sits in the lambda object instead, which must outlive the
    // suspended handler.
    on<Announce>([this](std::shared_ptr<const Announce> e) -> QCoro::Task<void> {
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(10ms);
      co_await timer;
      // The sink is requested only after the wait, so a close in the meantime is already in effect
      // here.
      this->river().sink<SceneEvent>().add<SceneEvent>(e->index);
    });
  }
  void announceNow(int index) { river().sink<SceneEvent>().add<SceneEvent>(index); }
};

class AnnouncingCubit : public RiverCubit<int> {
 public:
  explicit AnnouncingCubit(RiverStreams& river) : RiverCubit(river, 0) {}
  void announceNow(int index) { river().sink<SceneEvent>().add<SceneEvent>(index); }
};

class SceneWatcher : public RiverCubit<int> {
 public:
  // Starts at -1, an index no test publishes, so an untouched state can be told from a received
  // event.
  explicit SceneWatcher(RiverStreams& river) : RiverCubit(river, -1) {
    onRiverStream<SceneEvent>([this](std::shared_ptr<const SceneEvent> e) { emitState(e->index); });
  }
};

}  // namespace

class TestRiverBloc : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aStreamMadeFirstIsFoundBySinkAndDeliveryIsDeferred() {
    RiverStreams river;
    QList<int> got;
    // The returned handle has to be kept: the subscription lasts only as long as it does.
    auto sub = river.stream<SceneEvent>().listen(
        [&](std::shared_ptr<const SceneEvent> e) { got << e->index; });
    river.sink<SceneEvent>().add<SceneEvent>(1);
    river.sink<SceneEvent>().add<SceneEvent>(2);
    QCOMPARE(river.channelCount(), std::size_t(1));
    QVERIFY(got.isEmpty());  // never inside the publisher's call
    QVERIFY(waitUntil([&] { return got.size() == 2; }));
    QCOMPARE(got, QList<int>({1, 2}));
  }

  void listenersReceiveInSubscriptionOrderOnlyWhatWasAddedAfterThem() {
    RiverStreams river;
    QStringList log;
    river.sink<SceneEvent>().add<SceneEvent>(0);  // nobody listens: dropped
    auto first = river.stream<SceneEvent>().listen(
        [&](std::shared_ptr<const SceneEvent> e) { log << QString("first%1").arg(e->index); });
    river.sink<SceneEvent>().add<SceneEvent>(1);
    auto second = river.stream<SceneEvent>().listen(
        [&](std::shared_ptr<const SceneEvent> e) { log << QString("second%1").arg(e->index); });
    // Event 1 is still undelivered when the second listener subscribes, yet only the first gets
    // it: the audience is settled when an event is added, not when it is delivered.
    river.sink<SceneEvent>().add<SceneEvent>(2);
    QTest::qWait(10);
    QCOMPARE(log, QStringList({"first1", "first2", "second2"}));
  }

  void aFamilyRequestFindsAnEarlierConcreteChannel() {
    RiverStreams river;
    // The concrete stream must be requested first, since the test is about the wider request
    // reusing a narrower channel.
    auto concrete = river.stream<ConnectionOn>();
    auto family = river.stream<ConnectionEvent>();
    QCOMPARE(family.channel(), concrete.channel());
    QCOMPARE(river.channelCount(), std::size_t(1));
    // The concrete channel cannot carry a sibling type.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             river.sink<ConnectionEvent>().add<ConnectionOff>());
    // A different family gets its own channel; the root type finds the first channel.
    QVERIFY(river.stream<SceneEvent>().channel() != concrete.channel());
    // Two channels match the root type by now, ConnectionOn's and SceneEvent's; the earlier one is
    // returned.
    QCOMPARE(river.stream<RiverEvent>().channel(), concrete.channel());
  }

  void aRiverBlocForwardsEachConcreteTypeOnceThroughItsOwnHandler() {
    RiverStreams river;
    Recorder recorder(river);
    auto sink = river.sink<ConnectionEvent>();
    // Off goes first although Recorder registers its On handler first, so the result shows arrival
    // order, not registration order.
    sink.add<ConnectionOff>();
    sink.add<ConnectionOn>();
    sink.add<ConnectionEvent>();  // no handler for the bare family: ignored
    QVERIFY(waitUntil([&] { return recorder.state().size() == 2; }));
    // The wait above ends at two entries; this one lets a stray "twice" arrive before the
    // comparison.
    QTest::qWait(10);
    QCOMPARE(recorder.state(), QStringList({"off", "on"}));
  }

  void afterCloseAHolderHearsNothingAndOthersStillDo() {
    RiverStreams river;
    Recorder closed(river);
    Recorder open(river);
    SceneWatcher watcher(river);
    river.sink<ConnectionEvent>().add<ConnectionOn>();  // added before close, delivered after
    river.sink<SceneEvent>().add<SceneEvent>(3);
    closed.close();
    watcher.close();
    QVERIFY(waitUntil([&] { return open.state() == QStringList{"on"}; }));
    QTest::qWait(10);
    QVERIFY(closed.state().isEmpty());
    QCOMPARE(watcher.state(), -1);
  }

  // A holder closed mid-way (its session ended) says nothing more on the bus: neither a method
  // called late nor a handler that resumes after the close.
  void aClosedHolderPublishesNothing_data() {
    QTest::addColumn<QString>("publisher");
    QTest::newRow("bloc, method") << "bloc, method";
    QTest::newRow("bloc, handler resumed after close") << "bloc, handler";
    QTest::newRow("cubit, method") << "cubit, method";
  }
  void aClosedHolderPublishesNothing() {
    QFETCH(QString, publisher);
    RiverStreams river;
    QList<int> heard;
    auto sub = river.stream<SceneEvent>().listen(
        [&](std::shared_ptr<const SceneEvent> e) { heard << e->index; });
    Announcer bloc(river);
    AnnouncingCubit cubit(river);
    if (publisher == QLatin1String("bloc, handler")) {
      bloc.add<Announce>(1);
      // The handler starts and waits for its timer.
      QCoreApplication::sendPostedEvents(&bloc, QEvent::MetaCall);
      // Proves the handler is suspended at its timer; otherwise close might merely drop a queued
      // event and the resume would go untested.
      QVERIFY(bloc.isBusy());
    }
    bloc.close();
    cubit.close();
    if (publisher == QLatin1String("bloc, method")) bloc.announceNow(2);
    if (publisher == QLatin1String("cubit, method")) cubit.announceNow(3);
    // Lets the suspended handler resume and finish; in the method rows no handler was started.
    QVERIFY(waitUntil([&] { return !bloc.isBusy(); }));
    QTest::qWait(30);
    QCOMPARE(heard, QList<int>());

    // An open holder still publishes.
    AnnouncingCubit open(river);
    // Shows the listener still works, so the empty list above was not due to a lost subscription.
    open.announceNow(4);
    QVERIFY(waitUntil([&] { return heard == QList<int>{4}; }));
  }

  void aRiverCubitCallsBackForItsType() {
    RiverStreams river;
    SceneWatcher watcher(river);
    river.sink<SceneEvent>().add<SceneEvent>(4);
    QVERIFY(waitUntil([&] { return watcher.state() == 4; }));
  }

  void aSubscriptionEndsWithItsHandle() {
    RiverStreams river;
    int got = 0;
    {
      // The inner scope ends the subscription after the event is added but before the event loop
      // runs, so even a pending delivery is dropped.
      auto sub =
          river.stream<SceneEvent>().listen([&](std::shared_ptr<const SceneEvent>) { ++got; });
      river.sink<SceneEvent>().add<SceneEvent>();
    }
    QTest::qWait(10);
    QCOMPARE(got, 0);
  }
};

// Supplies a QCoreApplication without a GUI; timers and deferred deliveries need its event loop.
QTEST_GUILESS_MAIN(TestRiverBloc)
#include "tst_river_bloc.moc"
