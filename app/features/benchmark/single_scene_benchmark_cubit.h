#pragma once

#include "core/state/cubit.h"
#include "features/benchmark/benchmark_generator.h"
#include "features/benchmark/benchmark_mode.h"
#include "features/benchmark/performance_evaluator.h"
#include "features/benchmark/tiles_loaded_queue.h"
#include "features/scene/base/tile_benchmark_hooks.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

class BenchmarkSceneDriver;

struct BenchmarkInitial {
  BenchmarkMode mode;
  std::chrono::minutes duration{1};
};
struct BenchmarkActive {
  BenchmarkMode mode;
  std::chrono::minutes duration{1};
  int tick = -1;  // −1 before the first step
  AccumulatedMetric metric;
};
struct BenchmarkFinished {
  BenchmarkMode mode;
  std::chrono::minutes duration{1};
};
// Plain records: every emitted state is passed on.
using SingleSceneBenchmarkState =
    std::variant<BenchmarkInitial, BenchmarkActive, BenchmarkFinished>;

// The benchmark of one scene index: it walks the scene through its action script and measures.
// Dynamic: each step waits until the view it made is drawn — every tile it asked for shown (a
// broken one counts), a redraw without tiles at once, a step that changed nothing at once, and at
// most 10 s (the watchdog moves on and counts a stall) — and the frames per second of the
// finished redraws are measured. Static: a ticker takes the steps at a fixed rate and the share of
// each step's tiles shown before the next is measured.
//
// Its scene's tiled layer reports to it (TileBenchmarkHooks, redrawFinished) under the tick it
// shows (tick()). Every run has a generation: work of a stopped run (a queued step, a poll, a
// late report) finds a newer one and does nothing. UI thread.
class SingleSceneBenchmarkCubit : public Cubit<SingleSceneBenchmarkState>,
                                  public TileBenchmarkHooks {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kWatchdog{10'000};
  static constexpr std::chrono::milliseconds kImagesPoll{100};

  SingleSceneBenchmarkCubit(int index, BenchmarkSceneDriver& driver, QObject* parent = nullptr);

  int index() const { return m_index; }
  // How long a dynamic step may wait for its view (kWatchdog unless changed).
  void setWatchdogInterval(std::chrono::milliseconds interval) { m_watchdog.setInterval(interval); }
  // Starts a run (a run under way ends first, silently): BenchmarkInitial, then the mode's way.
  // `seed` seeds the action script.
  void runBenchmark(BenchmarkMode mode, std::chrono::minutes duration, std::uint64_t seed);
  // Ends the run: its ticker, watchdog and waits stop; an active run turns Finished.
  void stopBenchmark();

  // Running, and not closed (a closed holder keeps its last state but does nothing more).
  bool isActive() const { return !isClosed() && std::holds_alternative<BenchmarkActive>(state()); }
  // The tick the layer reports under (the active state's, else −1).
  int tick() const;
  // The run's measure (none before the first run).
  const PerformanceEvaluator* counter() const;
  // Steps the watchdog had to move on in this run.
  int stalls() const { return m_stalls; }
  // Ticks kept for pacing (at most one).
  int queuedTicks() const { return m_queue.size(); }

  // TileBenchmarkHooks.
  void tilesRequested(int tick, const QStringList& codes) override;
  void tileShown(int tick, const QString& code) override;
  // A redraw of the layer finished, drawing `visibleTiles` tiles of the view, under `tick`.
  void redrawFinished(int tick, int visibleTiles);

  void close() override;

 private:
  void end();
  void startDynamic(std::uint64_t generation);
  void startStatic();
  // Schedules the step `tick` a turn later (dynamic) unless one is scheduled already.
  void advanceTo(int tick);
  void performAction(int tick);

  int m_index;
  BenchmarkSceneDriver& m_driver;
  std::uint64_t m_generation = 0;
  std::uint64_t m_seed = 0;
  std::unique_ptr<BenchmarkGenerator> m_generator;
  std::unique_ptr<FPSBenchmarkCounter> m_fps;
  std::unique_ptr<LoadedPRCBenchmarkCounter> m_prc;
  TilesLoadedQueue m_queue;
  // The highest step scheduled so far (dynamic): a step is taken once, whatever settles it.
  int m_scheduled = -1;
  int m_staticTick = 0;
  int m_stalls = 0;
  QTimer m_ticker;
  QTimer m_watchdog;
  QTimer m_imagesPoll;
  // The run's one monotonic clock.
  QElapsedTimer m_clock;
};
