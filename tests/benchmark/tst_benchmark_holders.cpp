// The benchmark holders with a scripted driver and a scripted tiled layer: how a dynamic step
// waits for its view and when it moves on, the static ticker, runs without images, stopping and
// closing with work under way, and the figures across scenes.

#include "scripted_driver.h"
#include "test_support.h"

#include "features/benchmark/benchmark_scene_driver.h"
#include "features/benchmark/multi_scene_benchmark_cubit.h"
#include "features/benchmark/single_scene_benchmark_cubit.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH carry values through the meta-type system, so the mode is declared
// to it here. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(BenchmarkMode)

namespace {
// An upper limit in milliseconds, not a delay: qWaitFor returns as soon as its condition holds, so
// a long limit costs time only when a test fails.
constexpr int kWait = 5'000;
}  // namespace

// Each test builds a driver and a holder that need each other: the holder takes the driver by
// reference, then the driver gets raw pointers to the holders in cubits. The driver is declared
// first so that it is destroyed last. Timers fire only while qWait or qWaitFor runs the event
// loop, so plain statements between two waits see no step happen.
class BenchmarkHoldersTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls the slot ending in _data first and runs the slot of the same name once for each
  // row it adds.
  void dynamicStepsMoveOn_data();
  void dynamicStepsMoveOn();
  void dynamicFramesPerSecondFromFinishedRedraws();
  void dynamicWaitsForAnImageList();
  void noImagesNoStart_data();
  void noImagesNoStart();
  void staticTickerAndLoadedShare();
  void stopEndsQueuedWork_data();
  void stopEndsQueuedWork();
  void closeDuringARunEmitsNothing();
  void multiSceneRunStopAndReset();
  void theCountdownEndsTheRun();
  void modeAndTimeOnlyBeforeARun();
};

// The layer travels as an int because Layer is not declared to the meta-type system. The stalls
// column says whether only the watchdog can move the step on.
void BenchmarkHoldersTest::dynamicStepsMoveOn_data() {
  QTest::addColumn<int>("layer");
  QTest::addColumn<bool>("loaded");
  QTest::addColumn<bool>("noChange");
  QTest::addColumn<bool>("stalls");

  QTest::newRow("every tile painted") << int(Layer::drawsAll) << true << false << false;
  QTest::newRow("a redraw without tiles settles at once")
      << int(Layer::drawsNothing) << true << false << false;
  // act() calls noChange at once and schedules no paint, so the step has to end on that callback
  // alone. Opening an image passes no callback and still paints.
  QTest::newRow("a change that changes nothing") << int(Layer::silent) << true << true << false;
  // With loaded off, move and rescale return false before act(), so the false result is the only
  // answer the holder gets.
  QTest::newRow("a scene without an image") << int(Layer::silent) << false << false << false;
  QTest::newRow("tiles never painted: the watchdog")
      << int(Layer::drawsNone) << true << false << true;
  QTest::newRow("no redraw at all: the watchdog") << int(Layer::silent) << true << false << true;
}

// Twelve steps reach past the opened image into the zooms and moves that the row's layer answers.
// The image itself is always painted in full, as imageLayer keeps its default.
void BenchmarkHoldersTest::dynamicStepsMoveOn() {
  QFETCH(int, layer);
  QFETCH(bool, loaded);
  QFETCH(bool, noChange);
  QFETCH(bool, stalls);
  ScriptedDriver driver;
  driver.layer = Layer(layer);
  driver.loaded = loaded;
  driver.reportsNoChange = noChange;
  SingleSceneBenchmarkCubit cubit(0, driver);
  // Short enough that twelve stalled steps, about 1.2 s of waiting, fit well within kWait.
  cubit.setWatchdogInterval(100ms);
  // This has to come before the run: paint() returns without a word for a scene it has no holder
  // for, which would look like a layer that never redraws.
  driver.cubits = {&cubit};

  cubit.runBenchmark(BenchmarkMode::dynamic(), 1min, 99);
  QVERIFY(cubit.isActive());
  QVERIFY(QTest::qWaitFor([&] { return cubit.tick() >= 12; }, kWait));
  // Only zero or not zero is compared, since the number of stalls depends on how many zooms and
  // moves the script has made so far.
  QCOMPARE(cubit.stalls() > 0, stalls);
  // Only the newest step is kept for pacing.
  QVERIFY(cubit.queuedTicks() <= 1);
  cubit.stopBenchmark();
}

void BenchmarkHoldersTest::dynamicFramesPerSecondFromFinishedRedraws() {
  ScriptedDriver driver;
  SingleSceneBenchmarkCubit cubit(0, driver);
  driver.cubits = {&cubit};
  cubit.runBenchmark(BenchmarkMode::dynamic(), 1min, 5);
  QVERIFY(QTest::qWaitFor([&] { return cubit.counter()->warmedUp(); }, kWait));
  // std::get throws if the state holds another type, so this line also checks that the run is
  // still active.
  const AccumulatedMetric m = std::get<BenchmarkActive>(cubit.state()).metric;
  QCOMPARE(m.name, QStringLiteral("FPS"));
  QVERIFY(cubit.counter()->metrics().mean.value() > 0);
  // The layer answers a millisecond after each action, so the watchdog has no reason to fire.
  QCOMPARE(cubit.stalls(), 0);
}

void BenchmarkHoldersTest::dynamicWaitsForAnImageList() {
  ScriptedDriver driver;
  // No list at all differs from a list without images: here the run waits for one, while an empty
  // list never starts it.
  driver.images.reset();
  SingleSceneBenchmarkCubit cubit(0, driver);
  driver.cubits = {&cubit};
  cubit.runBenchmark(BenchmarkMode::dynamic(), 1min, 5);
  // A fixed wait, because there is no event to wait for when nothing is meant to happen.
  QTest::qWait(350);
  QVERIFY(std::holds_alternative<BenchmarkInitial>(cubit.state()));
  QCOMPARE(driver.actions, 0);
  // The driver has no signal for a new list and runBenchmark is not called again, so the holder
  // has to ask shownImages() again by itself.
  driver.images = BenchmarkSceneDriver::Images{7, {4}};
  QVERIFY(QTest::qWaitFor([&] { return cubit.tick() >= 3; }, kWait));
}

// Dynamic without a list is left out on purpose: that run waits and starts later, as
// dynamicWaitsForAnImageList shows.
void BenchmarkHoldersTest::noImagesNoStart_data() {
  QTest::addColumn<BenchmarkMode>("mode");
  QTest::addColumn<bool>("listShown");
  QTest::newRow("static, no list: no ticker")
      << BenchmarkMode::stat(BenchmarkIntensity::hard) << false;
  QTest::newRow("static, empty list") << BenchmarkMode::stat(BenchmarkIntensity::hard) << true;
  QTest::newRow("dynamic, empty list") << BenchmarkMode::dynamic() << true;
}

void BenchmarkHoldersTest::noImagesNoStart() {
  QFETCH(BenchmarkMode, mode);
  QFETCH(bool, listShown);
  ScriptedDriver driver;
  // The explicit std::optional gives both branches of the conditional a common type; nullopt
  // converts to it.
  driver.images = listShown ? std::optional(BenchmarkSceneDriver::Images{7, {}}) : std::nullopt;
  SingleSceneBenchmarkCubit cubit(0, driver);
  driver.cubits = {&cubit};
  cubit.runBenchmark(mode, 1min, 5);
  // Six intervals of the hard mode's 50 ms, so a ticker started by mistake would have acted by
  // now.
  QTest::qWait(300);
  QVERIFY(std::holds_alternative<BenchmarkInitial>(cubit.state()));
  QCOMPARE(driver.actions, 0);
}

void BenchmarkHoldersTest::staticTickerAndLoadedShare() {
  ScriptedDriver driver;
  // This governs moves and zooms only. A newly opened image follows imageLayer, which still paints
  // every tile.
  driver.layer = Layer::drawsNone;  // nothing ever shows: 0 % loaded
  SingleSceneBenchmarkCubit cubit(0, driver);
  driver.cubits = {&cubit};
  cubit.runBenchmark(BenchmarkMode::stat(BenchmarkIntensity::hard), 1min, 5);
  QVERIFY(cubit.isActive());
  // One step every 50 ms, whatever the tiles do.
  QVERIFY(QTest::qWaitFor([&] { return cubit.counter()->warmedUp(); }, kWait));
  const AccumulatedMetric m = cubit.counter()->metrics();
  QCOMPARE(m.name, QStringLiteral("Loaded PRC"));
  // The figures are optional and filled only after the warm-up, which the wait above ensures. A
  // single counted sample above zero would fail this.
  QCOMPARE(*m.max, 0.0);
  // Tiles that never show are no stall here, because the ticker does not wait for them.
  QCOMPARE(cubit.stalls(), 0);
}

void BenchmarkHoldersTest::stopEndsQueuedWork_data() {
  QTest::addColumn<BenchmarkMode>("mode");
  QTest::newRow("dynamic") << BenchmarkMode::dynamic();
  QTest::newRow("static") << BenchmarkMode::stat(BenchmarkIntensity::hard);
}

// Checks that neither a timer nor a late report can restart a stopped run. Both modes are tried
// because one is paced by the view's reports and the other by a ticker.
void BenchmarkHoldersTest::stopEndsQueuedWork() {
  QFETCH(BenchmarkMode, mode);
  ScriptedDriver driver;
  SingleSceneBenchmarkCubit cubit(0, driver);
  // A watchdog that outlived the stop would fire several times within the 400 ms wait below.
  cubit.setWatchdogInterval(50ms);
  driver.cubits = {&cubit};
  cubit.runBenchmark(mode, 1min, 5);
  QVERIFY(QTest::qWaitFor([&] { return cubit.tick() >= 3; }, kWait));
  // A tile report lands right after the stop, with the next step already queued.
  const int tick = cubit.tick();
  cubit.stopBenchmark();
  QVERIFY(std::holds_alternative<BenchmarkFinished>(cubit.state()));
  // Read after the stop with no event loop in between, so any later increase must come from work
  // left over from the run.
  const int actions = driver.actions;
  // These three calls make up a complete step, asked for, painted and redrawn, under the stopped
  // run's tick. In a live dynamic run they would let the next action go.
  cubit.tilesRequested(tick, {"x"});
  cubit.tileShown(tick, "x");
  cubit.redrawFinished(tick, 1);
  QTest::qWait(400);
  QCOMPARE(driver.actions, actions);
  QVERIFY(std::holds_alternative<BenchmarkFinished>(cubit.state()));

  // A new run starts from the beginning, and the old run's work does not come back.
  cubit.runBenchmark(mode, 1min, 5);
  QVERIFY(QTest::qWaitFor([&] { return cubit.tick() >= 2; }, kWait));
  cubit.stopBenchmark();
}

void BenchmarkHoldersTest::closeDuringARunEmitsNothing() {
  ScriptedDriver driver;
  auto cubit = std::make_unique<SingleSceneBenchmarkCubit>(0, driver);
  driver.cubits = {cubit.get()};
  int emitted = 0;
  connect(cubit.get(), &StateHolder::stateChanged, this, [&] { ++emitted; });
  cubit->runBenchmark(BenchmarkMode::dynamic(), 1min, 5);
  QVERIFY(QTest::qWaitFor([&] { return cubit->tick() >= 3; }, kWait));
  cubit->close();
  // Counted after close(), so the check covers what comes later and not what close() itself may
  // emit.
  const int before = emitted;
  const int actions = driver.actions;
  QTest::qWait(300);
  QCOMPARE(emitted, before);
  QCOMPARE(driver.actions, actions);
  // The driver holds raw pointers, so the list is emptied before the holder is destroyed.
  driver.cubits.clear();
  cubit.reset();
}

// A minute's countdown, with 10-ms seconds: it steps down a second at a time, never below one,
// and its end finishes the run (scenes and all) as a stop does.
void BenchmarkHoldersTest::theCountdownEndsTheRun() {
  ScriptedDriver driver;
  driver.scenes = 2;
  MultiSceneBenchmarkCubit multi(driver);
  // Sixty seconds of 10 ms take about 0.6 s, well within kWait.
  multi.setSecondLength(10ms);
  driver.cubits = {&multi.singleScene(0), &multi.singleScene(1)};
  QList<std::chrono::microseconds> shown;
  // State changes that leave the time as it was are skipped, so the list holds one entry per
  // displayed second.
  connect(&multi, &StateHolder::stateChanged, this, [&] {
    const auto* a = std::get_if<MultiSceneBenchmarkActive>(&multi.state());
    if (a && a->timeLeft && (shown.isEmpty() || shown.last() != *a->timeLeft))
      shown << *a->timeLeft;
  });
  multi.runBenchmark();
  QVERIFY(QTest::qWaitFor([&] { return !multi.isRunning(); }, kWait));
  QVERIFY(std::holds_alternative<MultiSceneBenchmarkFinished>(multi.state()));
  QVERIFY(std::holds_alternative<BenchmarkFinished>(multi.singleScene(0).state()));
  QVERIFY(std::holds_alternative<BenchmarkFinished>(multi.singleScene(1).state()));
  QCOMPARE(shown.size(), 60);
  // Entry 0 is 60 s and entry 59 is 1 s; zero is never displayed.
  for (int i = 0; i < shown.size(); ++i)
    QCOMPARE(shown[i], std::chrono::microseconds(std::chrono::seconds(60 - i)));
}

void BenchmarkHoldersTest::multiSceneRunStopAndReset() {
  ScriptedDriver driver;
  driver.scenes = 2;
  MultiSceneBenchmarkCubit multi(driver);
  multi.setSeed(1234);
  driver.cubits = {&multi.singleScene(0), &multi.singleScene(1)};
  QVERIFY(!multi.isRunning());
  multi.runBenchmark();
  QVERIFY(multi.isRunning());
  QVERIFY(multi.singleScene(0).isActive() && multi.singleScene(1).isActive());
  // Time counts down by the second.
  QVERIFY(QTest::qWaitFor(
      [&] {
        // The second has its real length in this test, so 59 s shows about a second after the
        // start. An empty timeLeft compares unequal and the wait goes on.
        const auto* a = std::get_if<MultiSceneBenchmarkActive>(&multi.state());
        return a && a->timeLeft == std::chrono::microseconds(59s);
      },
      kWait));
  QVERIFY(QTest::qWaitFor(
      [&] {
        return multi.singleScene(0).counter()->warmedUp() &&
               multi.singleScene(1).counter()->warmedUp();
      },
      kWait));
  QVERIFY(std::get<MultiSceneBenchmarkActive>(multi.state()).metric.mean.has_value());

  multi.stopBenchmark();
  QVERIFY(!multi.isRunning());
  // A reference into the holder's state, so it is read before reset() replaces that state.
  const auto& finished = std::get<MultiSceneBenchmarkFinished>(multi.state());
  QCOMPARE(finished.metric.name, QStringLiteral("FPS"));
  // The displayed mean is the average of the scenes' means, worked out here again from counters
  // that keep their figures after the stop.
  QCOMPARE(finished.metric.mean, aggregate({multi.singleScene(0).counter()->metrics(),
                                            multi.singleScene(1).counter()->metrics()})
                                     .mean);
  QVERIFY(std::holds_alternative<BenchmarkFinished>(multi.singleScene(0).state()));

  const BenchmarkResults results = multi.results();
  QCOMPARE(results.conditions.seed, std::uint64_t(1234));
  QCOMPARE(results.conditions.layout, QStringLiteral("2_in_row"));
  QCOMPARE(results.conditions.sceneSizes, (QList<QSize>{QSize(400, 300), QSize(401, 300)}));
  QCOMPARE(results.scenes.size(), 2);
  // The saved aggregate pools the samples of both scenes, so its n is their sum.
  QCOMPARE(results.aggregate.n, results.scenes[0].summary.n + results.scenes[1].summary.n);

  multi.reset();
  const auto& initial = std::get<MultiSceneBenchmarkInitial>(multi.state());
  QVERIFY(initial.mode.isDynamic());
  QCOMPARE(initial.duration, 1min);
}

void BenchmarkHoldersTest::modeAndTimeOnlyBeforeARun() {
  ScriptedDriver driver;
  MultiSceneBenchmarkCubit multi(driver);
  multi.switchMode(BenchmarkMode::stat(BenchmarkIntensity::medium));
  multi.setDuration(5min);
  driver.cubits = {&multi.singleScene(0)};
  multi.runBenchmark();
  // Both calls come during the run and must leave its medium mode and five minutes untouched.
  multi.switchMode(BenchmarkMode::dynamic());
  multi.setDuration(10min);
  const auto& active = std::get<MultiSceneBenchmarkActive>(multi.state());
  QCOMPARE(active.mode, BenchmarkMode::stat(BenchmarkIntensity::medium));
  QCOMPARE(active.duration, 5min);
  // Closing mid-run (a logout) stops everything and emits nothing more.
  int emitted = 0;
  // Connected before close(), so an emission by close() itself would be counted too.
  connect(&multi, &StateHolder::stateChanged, this, [&] { ++emitted; });
  multi.close();
  // Longer than one real second, so a countdown still running would have emitted by then.
  QTest::qWait(1'200);
  QCOMPARE(emitted, 0);
  QVERIFY(!multi.singleScene(0).isActive() || multi.singleScene(0).isClosed());
}

QTEST_GUILESS_MAIN(BenchmarkHoldersTest)
#include "tst_benchmark_holders.moc"
