#pragma once

#include "features/benchmark/scene_action.h"

#include <QList>

#include <cstdint>
#include <deque>
#include <random>

// The endless action script of one scene: a random image of the dataset, then a zoom out to the
// fitted view, some 5 to 49 random zooms and moves (each broken into small smooth steps) and ten
// empty steps; then the next random image. Random numbers come from a generator seeded by the
// caller, so a run can be repeated exactly.
class BenchmarkGenerator {
 public:
  // The limits of a smooth step.
  static constexpr double kMaxStepSpeed = 1;
  static constexpr double kSpeedPiece = 0.5;
  static constexpr double kMaxStepMove = 0.02;
  static constexpr double kMovePiece = 0.003;
  static constexpr int kEmptyTail = 10;

  // `imageIds` must not be empty (hasImages): there is nothing to pick from otherwise.
  BenchmarkGenerator(int datasetId, QList<int> imageIds, std::uint64_t seed);

  bool hasImages() const { return !m_imageIds.isEmpty(); }
  std::uint64_t seed() const { return m_seed; }

  // The next action; an empty list of images yields only EmptyAction.
  SceneAction next();

  // One action broken into small steps: a rescale faster than 1 into ceil(speed / 0.5) rescales
  // sharing its speed, a move longer than 0.02 on an axis into ceil(max(|x|, |y|) / 0.003) moves
  // sharing its displacement; anything else stays as it is.
  static QList<SceneAction> smooth(const SceneAction& action);

 private:
  void fillQueue();
  double uniform(double from, double to);

  int m_datasetId;
  QList<int> m_imageIds;
  std::uint64_t m_seed;
  std::mt19937_64 m_random;
  std::deque<SceneAction> m_queue;
};
