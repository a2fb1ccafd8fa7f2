#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

// The running figures of one measure: min, max, last and mean, each none while unknown.
struct AccumulatedMetric {
  QString name;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> last;
  std::optional<double> mean;

  // "FPS: 41.0 [12.3 : 40.2 : 60.0]" (last, then min : mean : max); finished:
  // "FPS: [12.3 : 40.2 : 60.0]". One decimal; "-" for a figure not known yet.
  QString toFixedString(bool finished = false) const;

  bool operator==(const AccumulatedMetric&) const = default;
};

// Across scenes: min of the mins, max of the maxes, average of the lasts and of the means (each
// over the metrics that have it); the common name, or empty when they differ.
AccumulatedMetric aggregate(const QList<AccumulatedMetric>& metrics);

// The figures of a set of samples, for saved results.
struct SampleSummary {
  int n = 0;
  std::optional<double> min, mean, max, last, median, p5, p95;

  // Percentiles by linear interpolation between the closest ranks.
  static SampleSummary of(const std::vector<double>& samples);
  // The samples of several series together; `last` is the average of their lasts.
  static SampleSummary pooled(const QList<const std::vector<double>*>& series);
};

// A measure with a warm-up: the first 29 samples are dropped, figures start with the 30th. A
// sample that is no finite number (a rate over no time, a share of nothing) is skipped and does not
// count towards the warm-up.
class PerformanceEvaluator {
 public:
  static constexpr int kWarmUp = 30;

  explicit PerformanceEvaluator(QString name) : m_name(std::move(name)) {}
  virtual ~PerformanceEvaluator() = default;

  const QString& name() const { return m_name; }
  bool warmedUp() const { return m_warmedUp; }
  int count() const { return m_count; }
  // The samples counted so far (after the warm-up), in order.
  const std::vector<double>& samples() const { return m_samples; }

  AccumulatedMetric metrics() const;
  SampleSummary summary() const { return SampleSummary::of(m_samples); }

 protected:
  void addEvaluation(double x);

 private:
  QString m_name;
  double m_min = 0;
  double m_max = 0;
  double m_last = 0;
  double m_sum = 0;
  int m_count = 0;
  bool m_warmedUp = false;
  std::vector<double> m_samples;
};

// Frames per second over the last at most 50 intervals between finished redraws.
class FPSBenchmarkCounter : public PerformanceEvaluator {
 public:
  static constexpr int kWindow = 50;
  FPSBenchmarkCounter() : PerformanceEvaluator(QStringLiteral("FPS")) {}

  // A redraw finished at `nowMs` on the run's monotonic clock.
  void tick(double nowMs);

 private:
  std::deque<double> m_intervals;
  double m_intervalSum = 0;
  std::optional<double> m_lastRedraw;
};

// The tiles one step asked for and which of them are still not shown.
struct TickTiles {
  int tick = -1;
  QSet<QString> pending;
  int requested = 0;

  // Percent of the requested tiles shown; NaN when none were requested.
  double loadedPRC() const;
};

// The share of each step's tiles shown before the next step started, in percent.
class LoadedPRCBenchmarkCounter : public PerformanceEvaluator {
 public:
  LoadedPRCBenchmarkCounter() : PerformanceEvaluator(QStringLiteral("Loaded PRC")) {}

  // A redraw asked for `codes` in `tick`. A new tick first evaluates the previous one; later
  // reports of the same tick change nothing.
  void tilesRequested(int tick, const QStringList& codes);
  void tileShown(int tick, const QString& code);
  const std::optional<TickTiles>& current() const { return m_current; }

 private:
  std::optional<TickTiles> m_current;
};
