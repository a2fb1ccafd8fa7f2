/*
 * Turns raw redraw times and tile reports into benchmark figures. The FPS and tile-share counters
 * each derive a sample and hand it to addEvaluation, which drops the warm-up and then updates both
 * the running figures and the stored samples. metrics() answers from the running figures at
 * constant cost, for display during a run, while SampleSummary sorts the stored samples for
 * medians and percentiles. aggregate and pooled combine several scenes, and weigh them
 * differently.
 */
#include "features/benchmark/performance_evaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString fixed(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return QStringLiteral("-");
  return QString::number(*value, 'f', 1);
}

std::optional<double> average(const QList<double>& values) {
  if (values.isEmpty()) return std::nullopt;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / double(values.size());
}

// The q-quantile (0 … 1) of sorted values, interpolated between the closest ranks.
double quantile(const std::vector<double>& sorted, double q) {
  // Needs at least one value, as size() - 1 would wrap on an empty vector. For 10, 20, 30, 40 and
  // q = 0.95 the position is 2.85, giving 30 + 10 × 0.85 = 38.5; at q = 1 `above` is held at the
  // last element.
  const double at = q * double(sorted.size() - 1);
  const auto below = std::size_t(std::floor(at));
  const auto above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (at - double(below));
}

}  // namespace

QString AccumulatedMetric::toFixedString(bool finished) const {
  const QString range = QLatin1Char('[') + fixed(min) + QStringLiteral(" : ") + fixed(mean) +
                        QStringLiteral(" : ") + fixed(max) + QLatin1Char(']');
  if (finished) return name + QStringLiteral(": ") + range;
  return name + QStringLiteral(": ") + fixed(last) + QLatin1Char(' ') + range;
}

// Each scene weighs the same here: means of 60 over 100 samples and 30 over 300 give 45, where
// pooled gives 37.5.
AccumulatedMetric aggregate(const QList<AccumulatedMetric>& metrics) {
  AccumulatedMetric out;
  if (metrics.isEmpty()) return out;
  out.name = metrics.first().name;
  QList<double> lasts, means;
  for (const AccumulatedMetric& m : metrics) {
    if (m.min) out.min = out.min ? std::min(*out.min, *m.min) : *m.min;
    if (m.max) out.max = out.max ? std::max(*out.max, *m.max) : *m.max;
    if (m.last) lasts.append(*m.last);
    if (m.mean) means.append(*m.mean);
  }
  // A name that differs anywhere is no common name.
  for (const AccumulatedMetric& m : metrics)
    if (m.name != metrics.first().name) out.name.clear();
  out.last = average(lasts);
  out.mean = average(means);
  return out;
}

SampleSummary SampleSummary::of(const std::vector<double>& samples) {
  SampleSummary s;
  s.n = int(samples.size());
  if (samples.empty()) return s;
  // Sorts a copy, because `last` needs the samples in the order they came.
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : samples) sum += v;
  s.min = sorted.front();
  s.max = sorted.back();
  s.mean = sum / double(samples.size());
  s.last = samples.back();
  s.median = quantile(sorted, 0.5);
  s.p5 = quantile(sorted, 0.05);
  s.p95 = quantile(sorted, 0.95);
  return s;
}

SampleSummary SampleSummary::pooled(const QList<const std::vector<double>*>& series) {
  std::vector<double> all;
  QList<double> lasts;
  for (const std::vector<double>* samples : series) {
    all.insert(all.end(), samples->begin(), samples->end());
    if (!samples->empty()) lasts.append(samples->back());
  }
  SampleSummary s = of(all);
  // Replaces what of() found, which is merely the end of the last non-empty series.
  s.last = average(lasts);
  return s;
}

void PerformanceEvaluator::addEvaluation(double x) {
  if (!std::isfinite(x)) return;
  ++m_count;
  if (!m_warmedUp) {
    if (m_count < kWarmUp) return;
    m_warmedUp = true;
    // The 30th sample is itself the first one counted. The sum starts at 0 because x is added
    // below, and from here m_count equals the size of m_samples, so the mean divides by the right
    // number.
    m_count = 1;
    m_min = x;
    m_max = x;
    m_sum = 0;
  }
  m_last = x;
  m_min = std::min(m_min, x);
  m_max = std::max(m_max, x);
  m_sum += x;
  m_samples.push_back(x);
}

AccumulatedMetric PerformanceEvaluator::metrics() const {
  AccumulatedMetric m;
  m.name = m_name;
  if (!m_warmedUp) return m;
  m.min = m_min;
  m.max = m_max;
  m.last = m_last;
  m.mean = m_sum / double(m_count);
  return m;
}

// The first redraw only sets the starting point. Fifty intervals of 20 ms sum to 1000 ms and give
// 50 FPS; the 51st interval pushes out the oldest, and the running sum saves adding up the window
// each time.
void FPSBenchmarkCounter::tick(double nowMs) {
  if (m_lastRedraw) {
    const double interval = nowMs - *m_lastRedraw;
    m_intervals.push_back(interval);
    m_intervalSum += interval;
    if (int(m_intervals.size()) > kWindow) {
      m_intervalSum -= m_intervals.front();
      m_intervals.pop_front();
    }
    // Two redraws in the same instant give no rate: skipped, not infinite.
    if (m_intervalSum > 0) addEvaluation(double(m_intervals.size()) * 1000.0 / m_intervalSum);
  }
  m_lastRedraw = nowMs;
}

double TickTiles::loadedPRC() const {
  // With 8 tiles requested and 2 still pending the share is 75.
  if (requested == 0) return std::numeric_limits<double>::quiet_NaN();
  return (1.0 - double(pending.size()) / double(requested)) * 100.0;
}

// A step is evaluated only when another tick reports, so the step still open at the end of a run
// adds no sample.
void LoadedPRCBenchmarkCounter::tilesRequested(int tick, const QStringList& codes) {
  if (m_current && m_current->tick == tick) return;
  // A step that asked for nothing gives no share: addEvaluation skips its NaN.
  if (m_current) addEvaluation(m_current->loadedPRC());
  TickTiles next;
  next.tick = tick;
  next.pending = QSet<QString>(codes.begin(), codes.end());
  // Counted from the set, so that a code listed twice does not keep the share from being computed
  // on distinct tiles.
  next.requested = int(next.pending.size());
  m_current = std::move(next);
}

// A tile that arrives for an earlier step is ignored: that step's share is already taken.
void LoadedPRCBenchmarkCounter::tileShown(int tick, const QString& code) {
  if (m_current && m_current->tick == tick) m_current->pending.remove(code);
}
