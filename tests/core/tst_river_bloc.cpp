#include "core/river_bloc/river_bloc.h"
#include "test_support.h"

using testing_support::waitUntil;

namespace {

struct ConnectionEvent : RiverEvent {};
struct ConnectionOn : ConnectionEvent {};
struct ConnectionOff : ConnectionEvent {};
struct SceneEvent : RiverEvent {
  explicit SceneEvent(int i = 0) : index(i) {}
  int index;
};

// Records which bus events it handled, in order.
class Recorder : public RiverBloc<RiverEvent, QStringList> {
 public:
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

class SceneWatcher : public RiverCubit<int> {
 public:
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
    river.sink<SceneEvent>().add<SceneEvent>(2);
    QTest::qWait(10);
    QCOMPARE(log, QStringList({"first1", "first2", "second2"}));
  }

  void aFamilyRequestFindsAnEarlierConcreteChannel() {
    RiverStreams river;
    auto concrete = river.stream<ConnectionOn>();
    auto family = river.stream<ConnectionEvent>();
    QCOMPARE(family.channel(), concrete.channel());
    QCOMPARE(river.channelCount(), std::size_t(1));
    // The concrete channel cannot carry a sibling type.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             river.sink<ConnectionEvent>().add<ConnectionOff>());
    // A different family gets its own channel; the root type finds the first channel.
    QVERIFY(river.stream<SceneEvent>().channel() != concrete.channel());
    QCOMPARE(river.stream<RiverEvent>().channel(), concrete.channel());
  }

  void aRiverBlocForwardsEachConcreteTypeOnceThroughItsOwnHandler() {
    RiverStreams river;
    Recorder recorder(river);
    auto sink = river.sink<ConnectionEvent>();
    sink.add<ConnectionOff>();
    sink.add<ConnectionOn>();
    sink.add<ConnectionEvent>();  // no handler for the bare family: ignored
    QVERIFY(waitUntil([&] { return recorder.state().size() == 2; }));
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
      auto sub = river.stream<SceneEvent>().listen([&](std::shared_ptr<const SceneEvent>) { ++got; });
      river.sink<SceneEvent>().add<SceneEvent>();
    }
    QTest::qWait(10);
    QCOMPARE(got, 0);
  }
};

QTEST_GUILESS_MAIN(TestRiverBloc)
#include "tst_river_bloc.moc"
