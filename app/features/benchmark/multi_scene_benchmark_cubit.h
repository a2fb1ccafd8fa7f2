#pragma once

#include "core/state/cubit.h"
#include "features/benchmark/benchmark_mode.h"
#include "features/benchmark/benchmark_results.h"
#include "features/benchmark/performance_evaluator.h"
#include "features/benchmark/single_scene_benchmark_cubit.h"

#include <QMap>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

class BenchmarkSceneDriver;
class DataSelectorBloc;
class MultiSceneCubit;

struct MultiSceneBenchmarkInitial {
  BenchmarkMode mode;
  std::chrono::minutes duration{1};
};
struct MultiSceneBenchmarkActive {
  BenchmarkMode mode;
  std::chrono::minutes duration{1};
  AccumulatedMetric metric;
  std::optional<std::chrono::microseconds> timeLeft;
};
struct MultiSceneBenchmarkFinished {
  BenchmarkMode mode;
  std::chrono::minutes duration{1};
  AccumulatedMetric metric;
};
// Plain records: every emitted state is passed on.
using MultiSceneBenchmarkState = std::variant<MultiSceneBenchmarkInitial, MultiSceneBenchmarkActive,
                                              MultiSceneBenchmarkFinished>;

// The session's benchmark: runs every scene of the layout in one mode for a chosen time, counts
// the time down each second and shows the scenes' figures together. One per session; it makes the
// holder of each scene index on first use. UI thread.
class MultiSceneBenchmarkCubit : public Cubit<MultiSceneBenchmarkState> {
  Q_OBJECT

 public:
  // Drives the session's scenes through the data selector and the scene holders.
  MultiSceneBenchmarkCubit(DataSelectorBloc& selector, MultiSceneCubit& msCubit,
                           QObject* parent = nullptr);
  // Drives what `driver` stands for; the driver outlives the holder.
  explicit MultiSceneBenchmarkCubit(BenchmarkSceneDriver& driver, QObject* parent = nullptr);
  ~MultiSceneBenchmarkCubit() override;

  // While a benchmark runs no scene is shown as the active one.
  bool isRunning() const { return std::holds_alternative<MultiSceneBenchmarkActive>(state()); }

  // Starts every scene of the layout (from the initial state only).
  void runBenchmark();
  void stopBenchmark();
  // Back to the initial state with the same mode and time.
  void reset();
  void switchMode(BenchmarkMode mode);
  void setDuration(std::chrono::minutes duration);

  // The seed of the next runs' scripts; by default a random one per run.
  void setSeed(std::optional<std::uint64_t> seed) { m_fixedSeed = seed; }
  // How long one second of the countdown really lasts (tests run a minute's countdown quickly).
  void setSecondLength(std::chrono::milliseconds length) { m_seconds.setInterval(length); }
  std::uint64_t lastSeed() const { return m_seed; }

  SingleSceneBenchmarkCubit& singleScene(int index);
  // The holder of scene `index` when it was made, else null.
  SingleSceneBenchmarkCubit* singleSceneIfMade(int index) const;
  BenchmarkSceneDriver& driver() const { return *m_driver; }

  // The figures of the last run: seed, mode, time, layout and scene sizes filled in; the caller
  // adds what it knows of the app, the server, the quality and the dataset.
  BenchmarkResults results() const;

  // Stops what runs without emitting, and closes the scenes' holders.
  void close() override;

 private:
  void updateStateFromSingleSceneBench(int index, const SingleSceneBenchmarkState& state);
  void onSecond();
  void stopScenes();

  std::unique_ptr<BenchmarkSceneDriver> m_ownDriver;
  BenchmarkSceneDriver* m_driver;
  QMap<int, SingleSceneBenchmarkCubit*> m_scenes;  // children
  QList<int> m_running;
  QMap<int, AccumulatedMetric> m_metrics;
  std::optional<std::uint64_t> m_fixedSeed;
  std::uint64_t m_seed = 0;
  int m_datasetId = 0;
  QTimer m_seconds;
};
