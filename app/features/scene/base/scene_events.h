#pragma once

#include "core/river_bloc/river_event.h"
#include "features/scene/base/tile_geometry.h"

#include <memory>

namespace records {
class Image;
}

// The family of scene events on the bus.
struct SceneEvent : RiverEvent {};

// The scene `sceneIndex` is to show `image` (published by the data selector).
struct SceneEnteredEvent : SceneEvent {
  SceneEnteredEvent(std::shared_ptr<const records::Image> image, int sceneIndex)
      : image(std::move(image)), sceneIndex(sceneIndex) {}
  std::shared_ptr<const records::Image> image;
  int sceneIndex = 0;
};

// A scene shows nothing (its image is no longer there, or the scene was closed).
struct EmptySceneEnteredEvent : SceneEvent {};

// A scene's view changed to `descriptor` (published by its controller).
struct SceneModifiedEvent : SceneEvent {
  explicit SceneModifiedEvent(SceneDescriptor descriptor) : descriptor(std::move(descriptor)) {}
  SceneDescriptor descriptor;
};

// A scene was tapped: it becomes the active one (added to that scene's holder, never published).
struct ActivateSceneEvent : SceneEvent {};

// The family of multi-scene events on the bus.
struct MultiSceneEvent : RiverEvent {};

// The scene `sceneIndex` closes; with `saveSelection` the data selector keeps the selection
// without it for the dataset.
struct SceneClosedEvent : MultiSceneEvent {
  SceneClosedEvent(int sceneIndex, bool saveSelection)
      : sceneIndex(sceneIndex), saveSelection(saveSelection) {}
  int sceneIndex = 0;
  bool saveSelection = false;
};
