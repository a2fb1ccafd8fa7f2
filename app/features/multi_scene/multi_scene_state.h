#pragma once

#include "features/multi_scene/split_type.h"

#include <QList>
#include <QMap>

#include <variant>

struct MultiSceneInit {
  bool operator==(const MultiSceneInit&) const = default;
};

struct MultiSceneLoaded {
  QList<SplitType> availableSplits;
  QMap<SplitType, bool> vfAvailableForSplits;
  SplitType splitType = SplitType::single;
  bool showSceneBoundaries = true;
  int activeSceneId = 0;

  bool isSingleScene() const { return splitInfo(splitType).scenes == 1; }
  // False while the map is empty, else the map's entry for the current layout.
  bool viewfinderAvailable() const { return vfAvailableForSplits.value(splitType, false); }
  bool operator==(const MultiSceneLoaded&) const = default;
};

using MultiSceneState = std::variant<MultiSceneInit, MultiSceneLoaded>;
