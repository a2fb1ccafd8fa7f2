/*
 * Plays one scene's script and measures it. A dynamic run moves on when a step's view has settled
 * and counts redraws; a static run performs a step on each timer tick and counts how many of its
 * tiles were shown in time. The renderer's reports come in through tilesRequested, tileShown and
 * redrawFinished, tagged with the step they belong to. Dynamic steps are queued through advanceTo,
 * and performAction carries out the steps of both modes. m_generation ties delayed callbacks to
 * their run, so those left from an earlier one do nothing.
 */
#include "features/benchmark/single_scene_benchmark_cubit.h"

#include "features/benchmark/benchmark_scene_driver.h"

SingleSceneBenchmarkCubit::SingleSceneBenchmarkCubit(int index, BenchmarkSceneDriver& driver,
                                                     QObject* parent)
    : Cubit(BenchmarkInitial{}, parent), m_index(index), m_driver(driver) {
  m_watchdog.setSingleShot(true);
  m_watchdog.setInterval(kWatchdog);
  connect(&m_watchdog, &QTimer::timeout, this, [this] {
    // The step's view never settled: move on, and say so in the results.
    ++m_stalls;
    advanceTo(tick() + 1);
  });
  m_imagesPoll.setInterval(kImagesPoll);
  connect(&m_ticker, &QTimer::timeout, this, [this] { performAction(m_staticTick++); });
}

int SingleSceneBenchmarkCubit::tick() const {
  const auto* active = std::get_if<BenchmarkActive>(&state());
  return active ? active->tick : -1;
}

// Only one of the two counters exists after a start. It survives stopBenchmark, so figures can be
// read until the next run resets it.
const PerformanceEvaluator* SingleSceneBenchmarkCubit::counter() const {
  if (m_fps) return m_fps.get();
  return m_prc.get();
}

// Raising the generation disarms the queued single shots and `next` callbacks that stopping the
// timers cannot reach. The poll's connection is dropped because startDynamic makes a new one for
// each wait.
void SingleSceneBenchmarkCubit::end() {
  ++m_generation;
  m_ticker.stop();
  m_watchdog.stop();
  m_imagesPoll.stop();
  m_imagesPoll.disconnect(this);
}

void SingleSceneBenchmarkCubit::runBenchmark(BenchmarkMode mode, std::chrono::minutes duration,
                                             std::uint64_t seed) {
  if (isClosed()) return;
  end();
  m_seed = seed;
  m_generator.reset();
  m_fps.reset();
  m_prc.reset();
  m_queue.clear();
  m_scheduled = -1;
  m_staticTick = 0;
  m_stalls = 0;
  m_clock.start();
  // The start functions read mode and duration back from this state, so it has to be set before
  // they are called.
  emitState(BenchmarkInitial{mode, duration});
  if (mode.isDynamic()) {
    m_fps = std::make_unique<FPSBenchmarkCounter>();
    startDynamic(m_generation);
  } else {
    m_prc = std::make_unique<LoadedPRCBenchmarkCounter>();
    startStatic();
  }
}

// Calls itself again from the poll until a list is shown; the isActive check keeps those calls
// from adding a second connection. The state stays initial while waiting.
void SingleSceneBenchmarkCubit::startDynamic(std::uint64_t generation) {
  const auto images = m_driver.shownImages();
  if (!images) {
    // Waits for the selector to show an image list, checking every 100 ms.
    if (!m_imagesPoll.isActive()) {
      connect(&m_imagesPoll, &QTimer::timeout, this, [this, generation] {
        if (generation == m_generation) startDynamic(generation);
      });
      m_imagesPoll.start();
    }
    return;
  }
  m_imagesPoll.stop();
  m_imagesPoll.disconnect(this);
  // Nothing to pick from: this scene does not start.
  if (images->imageIds.isEmpty()) return;
  m_generator = std::make_unique<BenchmarkGenerator>(images->datasetId, images->imageIds, m_seed);
  m_queue.clear();
  const auto* initial = std::get_if<BenchmarkInitial>(&state());
  if (!initial) return;
  // Tick -1 means active with no step done yet. Redraws tagged -1 count towards the rate but do
  // not advance the script.
  emitState(BenchmarkActive{initial->mode, initial->duration, -1, m_fps->metrics()});
  advanceTo(0);
}

void SingleSceneBenchmarkCubit::startStatic() {
  const auto images = m_driver.shownImages();
  // Only over a shown, non-empty image list; otherwise the ticker never starts.
  if (!images || images->imageIds.isEmpty()) return;
  m_generator = std::make_unique<BenchmarkGenerator>(images->datasetId, images->imageIds, m_seed);
  // A copy, since emitState replaces the state it is read from.
  const BenchmarkInitial initial = std::get<BenchmarkInitial>(state());
  emitState(BenchmarkActive{initial.mode, initial.duration, -1, m_prc->metrics()});
  // The first step comes after one full interval, unlike a dynamic run, which queues step 0 at
  // once.
  m_ticker.start(initial.mode.tickInterval());
}

// One step can be reported done several ways: by its last tile, a redraw, an unchanged view or the
// watchdog. If two of them ask for step 5, the first sets m_scheduled to 5 and the second returns,
// so no step is skipped or done twice.
void SingleSceneBenchmarkCubit::advanceTo(int tick) {
  if (!isActive() || tick <= m_scheduled) return;
  m_scheduled = tick;
  m_watchdog.stop();
  // A turn of the event loop first: the redraw of the step before has finished by then.
  QTimer::singleShot(0, this, [this, tick, generation = m_generation] {
    if (generation == m_generation) performAction(tick);
  });
}

void SingleSceneBenchmarkCubit::performAction(int tick) {
  if (isClosed()) return;
  const auto* active = std::get_if<BenchmarkActive>(&state());
  if (!active || !m_generator) return;
  // Taken before emitState, after which `active` may no longer point to a valid state.
  const bool dynamic = active->mode.isDynamic();
  // Published before the action, because dynamic tile reports are accepted only when their tick
  // equals the one in the state.
  emitState(BenchmarkActive{active->mode, active->duration, tick, counter()->metrics()});
  // Listeners of the state may have stopped the run.
  if (!isActive()) return;
  // Started before the action: `next` may run within the call below, and advanceTo then stops the
  // watchdog.
  if (dynamic) m_watchdog.start();

  const std::uint64_t generation = m_generation;
  // In a static run this does nothing, as the ticker alone sets the pace.
  auto next = [this, tick, generation, dynamic] {
    if (dynamic && generation == m_generation) advanceTo(tick + 1);
  };
  const SceneAction action = m_generator->next();
  if (const auto* change = std::get_if<ChangeScene>(&action)) {
    // The image shown already: opening it again draws nothing new.
    if (m_driver.showsImage(m_index, change->imageId)) return next();
    // Opening has no callback for an unchanged view; the step ends through tile or redraw reports,
    // or else the watchdog.
    m_driver.openImage(m_index, change->datasetId, change->imageId);
  } else if (const auto* move = std::get_if<SceneMove>(&action)) {
    // A scene without an image changes nothing either.
    if (!m_driver.move(m_index, move->x, move->y, next)) next();
  } else if (const auto* rescale = std::get_if<SceneRescale>(&action)) {
    if (!m_driver.rescale(m_index, rescale->d, rescale->speed, next)) next();
  } else {
    next();
  }
}

void SingleSceneBenchmarkCubit::tilesRequested(int tick, const QStringList& codes) {
  if (isClosed()) return;
  const auto* active = std::get_if<BenchmarkActive>(&state());
  if (!active) return;
  if (active->mode.isDynamic()) {
    if (tick == active->tick) m_queue.requested(tick, codes);
  } else {
    // Unlike the dynamic branch this does not compare ticks here: the counter sorts reports by
    // tick itself.
    m_prc->tilesRequested(tick, codes);
  }
}

void SingleSceneBenchmarkCubit::tileShown(int tick, const QString& code) {
  if (isClosed()) return;
  const auto* active = std::get_if<BenchmarkActive>(&state());
  if (!active) return;
  if (active->mode.isDynamic()) {
    if (tick == active->tick && m_queue.shown(tick, code)) advanceTo(tick + 1);
  } else {
    m_prc->tileShown(tick, code);
  }
}

void SingleSceneBenchmarkCubit::redrawFinished(int tick, int visibleTiles) {
  if (isClosed()) return;
  const auto* active = std::get_if<BenchmarkActive>(&state());
  if (!active || !active->mode.isDynamic()) return;
  // Each redraw during an active dynamic run counts towards the rate, even one for an earlier
  // step. Nanoseconds become milliseconds: 16,700,000 ns is 16.7 ms.
  m_fps->tick(double(m_clock.nsecsElapsed()) / 1e6);
  if (tick != active->tick || tick < 0) return;
  // A view without tiles has nothing to wait for; one whose tiles were all shown already neither.
  if (visibleTiles == 0 || m_queue.isSettled(tick)) advanceTo(tick + 1);
}

// A scene still waiting for images, or one that had none, is stopped without a finished state and
// stays initial.
void SingleSceneBenchmarkCubit::stopBenchmark() {
  end();
  if (const auto* active = std::get_if<BenchmarkActive>(&state())) {
    emitState(BenchmarkFinished{active->mode, active->duration});
  }
}

// end() goes first so that no timer or queued step outlives the closing; no finished state is
// emitted.
void SingleSceneBenchmarkCubit::close() {
  end();
  Cubit::close();
}
