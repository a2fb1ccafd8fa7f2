/*
 * Serves scene actions from a queue and refills it whenever it runs dry. next() then returns the
 * scene change directly and leaves the steps that belong to it in the queue, so a new generator
 * starts with a scene change if it has images. All random choices draw from one generator in turn,
 * so adding, removing or reordering a draw changes everything after it for a given seed.
 */
#include "features/benchmark/benchmark_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>

BenchmarkGenerator::BenchmarkGenerator(int datasetId, QList<int> imageIds, std::uint64_t seed)
    : m_datasetId(datasetId), m_imageIds(std::move(imageIds)), m_seed(seed), m_random(seed) {}

double BenchmarkGenerator::uniform(double from, double to) {
  // Drawn by hand rather than by a distribution: the standard leaves those free to differ
  // between libraries, and a seed must give the same script everywhere.
  const double unit = double(m_random() >> 11) * 0x1.0p-53;
  return from + (to - from) * unit;
}

SceneAction BenchmarkGenerator::next() {
  if (!m_queue.empty()) {
    SceneAction action = m_queue.front();
    m_queue.pop_front();
    return action;
  }
  // Also keeps the modulo below from dividing by zero.
  if (m_imageIds.isEmpty()) return EmptyAction{};
  const auto index = qsizetype(m_random() % std::uint64_t(m_imageIds.size()));
  fillQueue();
  return ChangeScene{m_datasetId, m_imageIds.at(index)};
}

void BenchmarkGenerator::fillQueue() {
  QList<SceneAction> pool;
  pool.reserve(300);
  for (int i = 0; i < 100; ++i) pool.append(SceneRescale{+1, uniform(0.5, 15)});
  for (int i = 0; i < 50; ++i) pool.append(SceneRescale{-1, uniform(0.5, 15)});
  const auto sign = [this] { return (m_random() & 1) ? 1.0 : -1.0; };
  for (int i = 0; i < 150; ++i) {
    const double x = sign() * uniform(0.01, 0.05);
    const double y = sign() * uniform(0.01, 0.05);
    pool.append(SceneMove{x, y});
  }
  // Fisher–Yates with the same generator.
  for (qsizetype i = pool.size() - 1; i > 0; --i) {
    const auto j = qsizetype(m_random() % std::uint64_t(i + 1));
    std::swap(pool[i], pool[j]);
  }
  // The shuffled pool holds 300 actions, so the first `kept` entries always exist.
  const int kept = 5 + int(m_random() % 45);  // 5 … 49

  // Queued whole, without smooth(): an infinite speed has no finite number of pieces.
  m_queue.push_back(SceneRescale{-1, std::numeric_limits<double>::infinity()});
  for (int i = 0; i < kept; ++i) {
    for (const SceneAction& step : smooth(pool.at(i))) m_queue.push_back(step);
  }
  for (int i = 0; i < kEmptyTail; ++i) m_queue.push_back(EmptyAction{});
}

QList<SceneAction> BenchmarkGenerator::smooth(const SceneAction& action) {
  if (const auto* rescale = std::get_if<SceneRescale>(&action)) {
    if (!(rescale->speed > kMaxStepSpeed) || std::isinf(rescale->speed)) return {action};
    // Speed 1.2 gives ceil(2.4) = 3 rescales of 0.4 each; a speed of exactly 1 was returned whole
    // above.
    const int count = int(std::ceil(rescale->speed / kSpeedPiece));
    return QList<SceneAction>(count, SceneRescale{rescale->d, rescale->speed / count});
  }
  if (const auto* move = std::get_if<SceneMove>(&action)) {
    const double longest = std::max(std::abs(move->x), std::abs(move->y));
    if (!(longest > kMaxStepMove)) return {action};
    // The longer axis sets the count for both, which keeps the direction: (0.04, -0.01) gives
    // ceil(13.3) = 14 moves of about (0.00286, -0.00071).
    const int count = int(std::ceil(longest / kMovePiece));
    return QList<SceneAction>(count, SceneMove{move->x / count, move->y / count});
  }
  return {action};
}
