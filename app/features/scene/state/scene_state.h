#pragma once

#include "features/scene/base/tile_geometry.h"
#include "features/scene/watermarks/dataset_watermark.h"

#include <optional>
#include <variant>

// The scene shows nothing.
struct SceneEmpty {
  bool operator==(const SceneEmpty&) const = default;
};

// The scene shows the image of `descriptor`, under the restricted-access pattern when the dataset
// asks for one. Two states are equal when their descriptors are.
struct SceneLoaded {
  SceneDescriptor descriptor;
  std::optional<DatasetWatermark> watermark;
  bool operator==(const SceneLoaded& other) const { return descriptor == other.descriptor; }
};

using SceneState = std::variant<SceneEmpty, SceneLoaded>;
