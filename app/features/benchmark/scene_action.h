#pragma once

#include <QList>
#include <QString>

#include <variant>

// One scripted step of a benchmark in one scene.
struct ChangeScene {
  int datasetId = 0;
  int imageId = 0;
  bool operator==(const ChangeScene&) const = default;
};
// A displacement in image heights, as the scene controller's move.
struct SceneMove {
  double x = 0;
  double y = 0;
  bool operator==(const SceneMove&) const = default;
};
// A zoom step: direction +1 (in) or −1 (out) at a speed; an infinite speed out means "fit".
struct SceneRescale {
  int d = 1;
  double speed = 1;
  bool operator==(const SceneRescale&) const = default;
};
struct EmptyAction {
  bool operator==(const EmptyAction&) const = default;
};
using SceneAction = std::variant<ChangeScene, SceneMove, SceneRescale, EmptyAction>;

// "SceneMove [x: 0.01, y: -0.02]", "SceneRescale [d: -1, speed: Infinity]",
// "ChangeScene [ds: 3, image: 17]", "EmptyAction". Numbers in their shortest exact form.
QString toString(const SceneAction& action);
