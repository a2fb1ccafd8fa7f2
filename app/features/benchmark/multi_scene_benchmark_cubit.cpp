/*
 * Runs one benchmark over a whole layout: a script per scene, a shared countdown and one combined
 * set of figures. runBenchmark settles the seed and the scenes, becomes active and starts each
 * scene's holder; from then on the holders' state changes feed m_metrics while the timer shortens
 * the time left. Time running out and a manual stop both end in stopBenchmark, which halts the
 * scenes and combines their counters. results() reads those same counters, so it has to be called
 * before another run replaces them. Mode and duration can change only in the initial state, to
 * which reset leads back.
 */
#include "features/benchmark/multi_scene_benchmark_cubit.h"

#include "features/benchmark/benchmark_scene_driver.h"
#include "features/benchmark/session_benchmark_driver.h"

#include <QRandomGenerator>

namespace {

// Works for whichever alternative the state holds, and compiles only while each of them has a
// `mode` field.
template <typename State>
BenchmarkMode modeOf(const State& state) {
  return std::visit([](const auto& s) { return s.mode; }, state);
}
template <typename State>
std::chrono::minutes durationOf(const State& state) {
  return std::visit([](const auto& s) { return s.duration; }, state);
}

}  // namespace

// Delegates with a driver made on the heap and takes ownership in the body, once m_driver is set.
// With the other constructor m_ownDriver stays empty and the caller keeps the driver.
MultiSceneBenchmarkCubit::MultiSceneBenchmarkCubit(DataSelectorBloc& selector,
                                                   MultiSceneCubit& msCubit, QObject* parent)
    : MultiSceneBenchmarkCubit(*new SessionBenchmarkDriver(selector, msCubit), parent) {
  m_ownDriver.reset(m_driver);
}

MultiSceneBenchmarkCubit::MultiSceneBenchmarkCubit(BenchmarkSceneDriver& driver, QObject* parent)
    : Cubit(MultiSceneBenchmarkInitial{BenchmarkMode::dynamic(), BenchmarkDurations::kDefault},
            parent),
      m_driver(&driver) {
  m_seconds.setInterval(std::chrono::seconds(1));
  connect(&m_seconds, &QTimer::timeout, this, &MultiSceneBenchmarkCubit::onSecond);
}

// Left to QObject, the children would be deleted only after the members, m_ownDriver among them,
// are gone.
MultiSceneBenchmarkCubit::~MultiSceneBenchmarkCubit() {
  // The scenes' holders go first: they use the driver.
  for (SingleSceneBenchmarkCubit* scene : std::as_const(m_scenes)) delete scene;
  m_scenes.clear();
}

SingleSceneBenchmarkCubit& MultiSceneBenchmarkCubit::singleScene(int index) {
  if (SingleSceneBenchmarkCubit* made = m_scenes.value(index)) return *made;
  auto* scene = new SingleSceneBenchmarkCubit(index, *m_driver, this);
  connect(scene, &StateHolder::stateChanged, this,
          [this, scene] { updateStateFromSingleSceneBench(scene->index(), scene->state()); });
  // A holder made after close() starts out closed, so its runBenchmark does nothing.
  if (isClosed()) scene->close();
  m_scenes.insert(index, scene);
  return *scene;
}

SingleSceneBenchmarkCubit* MultiSceneBenchmarkCubit::singleSceneIfMade(int index) const {
  return m_scenes.value(index);
}

void MultiSceneBenchmarkCubit::runBenchmark() {
  const auto* initial = std::get_if<MultiSceneBenchmarkInitial>(&state());
  if (!initial || isClosed()) return;
  const BenchmarkMode mode = initial->mode;
  const std::chrono::minutes duration = initial->duration;
  // A fixed seed of 0 still counts as fixed, since the optional is tested and not its value.
  m_seed = m_fixedSeed ? *m_fixedSeed : QRandomGenerator::global()->generate64();
  m_metrics.clear();
  m_running.clear();
  if (const auto images = m_driver->shownImages()) m_datasetId = images->datasetId;
  // Active before the scenes start, so that their first figures are taken.
  emitState(MultiSceneBenchmarkActive{mode, duration, AccumulatedMetric{}, duration});
  m_seconds.start();
  const int count = m_driver->sceneCount();
  for (int i = 0; i < count; ++i) {
    m_running << i;
    // Each scene its own script, all from the run's seed.
    singleScene(i).runBenchmark(mode, duration, m_seed + std::uint64_t(i));
  }
}

// A one-minute run starts with 60 s left; the first timeout leaves 59 s, and the sixtieth leaves
// 0, which is below the one-microsecond limit and stops the run instead of being shown.
void MultiSceneBenchmarkCubit::onSecond() {
  const auto* active = std::get_if<MultiSceneBenchmarkActive>(&state());
  if (!active) return m_seconds.stop();
  const std::chrono::microseconds left =
      active->timeLeft.value_or(active->duration) - std::chrono::seconds(1);
  if (left < std::chrono::microseconds(1)) return stopBenchmark();
  emitState(MultiSceneBenchmarkActive{active->mode, active->duration, active->metric, left});
}

// Only a scene's active state carries figures; its initial and finished states are ignored.
// timeLeft is passed on unchanged, since onSecond alone shortens it.
void MultiSceneBenchmarkCubit::updateStateFromSingleSceneBench(
    int index, const SingleSceneBenchmarkState& sceneState) {
  const auto* active = std::get_if<MultiSceneBenchmarkActive>(&state());
  const auto* scene = std::get_if<BenchmarkActive>(&sceneState);
  if (!active || !scene) return;
  m_metrics.insert(index, scene->metric);
  emitState(MultiSceneBenchmarkActive{active->mode, active->duration, aggregate(m_metrics.values()),
                                      active->timeLeft});
}

void MultiSceneBenchmarkCubit::stopScenes() {
  m_seconds.stop();
  for (SingleSceneBenchmarkCubit* scene : std::as_const(m_scenes)) scene->stopBenchmark();
}

void MultiSceneBenchmarkCubit::stopBenchmark() {
  m_seconds.stop();
  const auto* active = std::get_if<MultiSceneBenchmarkActive>(&state());
  if (!active) {
    stopScenes();
    return;
  }
  // A copy, so that mode, duration and figures stay valid whatever listeners do to the state while
  // the scenes finish.
  const MultiSceneBenchmarkActive last = *active;
  // The scenes' last figures, taken as they finish.
  stopScenes();
  // Read afresh from the counters: a scene publishes its figures at the start of a step, so
  // samples added after that are missing from m_metrics. Without any counter the last shown
  // figures are kept.
  QList<AccumulatedMetric> metrics;
  for (int index : std::as_const(m_running)) {
    if (SingleSceneBenchmarkCubit* scene = m_scenes.value(index); scene && scene->counter())
      metrics << scene->counter()->metrics();
  }
  emitState(MultiSceneBenchmarkFinished{last.mode, last.duration,
                                        metrics.isEmpty() ? last.metric : aggregate(metrics)});
}

void MultiSceneBenchmarkCubit::reset() {
  if (isRunning()) return;
  emitState(MultiSceneBenchmarkInitial{modeOf(state()), durationOf(state())});
}

void MultiSceneBenchmarkCubit::switchMode(BenchmarkMode mode) {
  const auto* initial = std::get_if<MultiSceneBenchmarkInitial>(&state());
  if (initial) emitState(MultiSceneBenchmarkInitial{mode, initial->duration});
}

void MultiSceneBenchmarkCubit::setDuration(std::chrono::minutes duration) {
  const auto* initial = std::get_if<MultiSceneBenchmarkInitial>(&state());
  if (initial) emitState(MultiSceneBenchmarkInitial{initial->mode, duration});
}

// A scene that found no images still has a counter and appears with n = 0. The pointers in
// `series` lead into the counters, which their holders keep alive during the call.
BenchmarkResults MultiSceneBenchmarkCubit::results() const {
  BenchmarkResults r;
  r.conditions.seed = m_seed;
  r.conditions.mode = modeOf(state());
  r.conditions.duration = durationOf(state());
  r.conditions.layout = m_driver->layoutName();
  r.conditions.datasetId = m_datasetId;
  r.conditions.datasetName = m_driver->datasetName(m_datasetId);
  QList<const std::vector<double>*> series;
  for (int index : m_running) {
    r.conditions.sceneSizes << m_driver->sceneSize(index);
    const SingleSceneBenchmarkCubit* scene = m_scenes.value(index);
    if (!scene || !scene->counter()) continue;
    const PerformanceEvaluator& counter = *scene->counter();
    r.scenes << BenchmarkSceneResult{index, counter.name(), counter.summary(), scene->stalls()};
    series << &counter.samples();
    if (r.metric.isEmpty()) r.metric = counter.name();
  }
  r.aggregate = SampleSummary::pooled(series);
  return r;
}

void MultiSceneBenchmarkCubit::close() {
  m_seconds.stop();
  for (SingleSceneBenchmarkCubit* scene : std::as_const(m_scenes)) scene->close();
  Cubit::close();
}
