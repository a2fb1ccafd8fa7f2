// The benchmark over a session's real scenes against the real kestrova-server: the dynamic mode
// paced by the tiled layer's reports, the static mode over four scenes, the zoom to the fitted
// view, and stopping mid-run.

#include "../scene_views/scene_rig.h"
#include "content_builder.h"

#include "features/benchmark/multi_scene_benchmark_cubit.h"
#include "features/benchmark/session_benchmark_driver.h"

#include <limits>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using namespace std::chrono_literals;

namespace {
// In milliseconds, and only an upper bound: qWaitFor returns as soon as its condition holds.
constexpr int kWait = 60'000;
}

// The server, the developer login and the dataset of three images are made once and shared. Each
// test opens its own SceneRig on them, so a layout or a running benchmark does not carry over to
// the next test.
class BenchmarkScenesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->start());
    const ContentBuilder content(*m_server);
    const auto user = m_server->createUser(4, "developer@kestrova.test");
    m_credentials.sid = QString::fromStdString(m_server->loginSid(user));
    m_credentials.role = UserRole::developer;
    m_dataset = content.dataset(QStringLiteral("Bench"));
    content.favourite(content.userId(user.email), m_dataset);
    m_images = content.images(m_dataset, ContentBuilder::numbered(3, "slide %d"));
  }
  void cleanupTestCase() { m_server.reset(); }

  void dynamicRunPacedByTheLayer() {
    SceneRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    MultiSceneBenchmarkCubit& bench = *rig.scope.services().benchmarkCubit;
    bench.setSeed(11);
    bench.runBenchmark();
    QVERIFY(bench.isRunning());
    SingleSceneBenchmarkCubit& scene = bench.singleScene(0);
    // Steps follow each other as their views are drawn; the redraws give the frame rate.
    QVERIFY(
        QTest::qWaitFor([&] { return scene.counter()->warmedUp() && scene.tick() > 40; }, kWait));
    QCOMPARE(scene.stalls(), 0);
    // get_if gives null for any other state, so a run that has ended early fails the check below
    // instead of throwing.
    const auto* active = std::get_if<MultiSceneBenchmarkActive>(&bench.state());
    QVERIFY(active && active->metric.mean.value() > 0);

    bench.stopBenchmark();
    QVERIFY(std::holds_alternative<MultiSceneBenchmarkFinished>(bench.state()));
    const int tick = scene.tick();
    // qWait keeps the event loop turning, so a step still queued or timed after the stop would run
    // now and change the tick.
    QTest::qWait(500);
    QCOMPARE(scene.tick(), tick);
    QVERIFY(!scene.isActive());
  }

  void staticRunOverFourScenes() {
    SceneRig rig(*m_server, m_credentials, {1000, 700});
    QVERIFY(rig.open(m_dataset, m_images[0], 0));
    rig.changeLayout(SplitType::twoByTwo);
    // The run starts only once the layout has its four scenes, because the checks below index
    // scenes 0 to 3.
    QVERIFY(QTest::qWaitFor([&] { return rig.scenes().numberOfScenes() == 4; }, kWait));
    MultiSceneBenchmarkCubit& bench = *rig.scope.services().benchmarkCubit;
    bench.switchMode(BenchmarkMode::stat(BenchmarkIntensity::hard));
    bench.runBenchmark();
    QVERIFY(QTest::qWaitFor(
        [&] {
          // All four counters must be warmed up in the same poll; the first one that is not ends
          // the poll early.
          for (int i = 0; i < 4; ++i)
            if (!bench.singleScene(i).counter()->warmedUp()) return false;
          return true;
        },
        kWait));
    // Every scene opened images of its own.
    QVERIFY(QTest::qWaitFor([&] { return rig.loaded(3) != nullptr; }, kWait));
    bench.stopBenchmark();
    // Must follow stopBenchmark: std::get throws if the state is not the finished one.
    const auto& finished = std::get<MultiSceneBenchmarkFinished>(bench.state());
    QCOMPARE(finished.metric.name, QStringLiteral("Loaded PRC"));
    // The metric is a percentage, hence the bounds 0 and 100.
    QVERIFY(*finished.metric.min >= 0 && *finished.metric.max <= 100);
    const BenchmarkResults results = bench.results();
    QCOMPARE(results.scenes.size(), 4);
    QCOMPARE(results.conditions.layout, QStringLiteral("2_by_2"));
    QCOMPARE(results.conditions.datasetId, m_dataset);
    QCOMPARE(results.conditions.datasetName, QStringLiteral("Bench"));
    QVERIFY(results.conditions.sceneSizes.at(3).width() > 0);
  }

  void zoomOutAtInfiniteSpeedFits() {
    SceneRig rig(*m_server, m_credentials);
    QVERIFY(rig.open(m_dataset, m_images[1], 0));
    SessionBenchmarkDriver driver(rig.selector(), rig.scenes());
    SceneController& controller = rig.loaded(0)->controller();
    // The smallest scale the controller allows serves as the fitted scale that the infinite zoom
    // must land on.
    const double fit = controller.minScale();
    QVERIFY(fit > 0);
    bool unchanged = false;
    // Zooming in first moves the scale off the fitted one, so that the zoom out below has
    // something to change.
    QVERIFY(driver.rescale(0, +1, 5, [&] { unchanged = true; }));
    QVERIFY(controller.descriptor().scale > fit);
    QVERIFY(
        driver.rescale(0, -1, std::numeric_limits<double>::infinity(), [&] { unchanged = true; }));
    QCOMPARE(controller.descriptor().scale, fit);
    // Covers both calls above: a rescale that changes the scale must leave the callback alone.
    QVERIFY(!unchanged);
    // Fitted already: nothing changes, and the benchmark hears so.
    QVERIFY(
        driver.rescale(0, -1, std::numeric_limits<double>::infinity(), [&] { unchanged = true; }));
    // The return value was true here too, so only the callback tells a scene already at its limit
    // from one that moved.
    QVERIFY(unchanged);
    // A scene without an image is not driven.
    QVERIFY(!driver.move(1, 0.01, 0.01, {}));
    QVERIFY(driver.showsImage(0, m_images[1]));
  }

 private:
  std::unique_ptr<ServerHarness> m_server;
  AuthCredentials m_credentials;
  int m_dataset = 0;
  QList<int> m_images;
};

QTEST_MAIN(BenchmarkScenesTest)
#include "tst_benchmark_scenes.moc"
