#pragma once

#include "features/scene/base/tile_geometry.h"
#include "features/scene/state/scene_controller.h"

#include <QPointer>

#include <optional>

// The corners of the overview map, each with a resize handle.
enum class Corner { upLeft, upRight, downLeft, downRight };

// Where the overview map of one scene is and how large. Pairs are (y, x) / (height, width) in
// pixels of the scene area. Every emitted state counts as new.
struct ViewfinderState {
  static constexpr double kInitialSizeForScaling = 120;

  // The map's centre in the scene area.
  DCoord center{60, 60};
  // The image picture on the map: the image's size with its longer side at `sizeForScaling`.
  std::optional<DCoord> previewSize;
  // The map box: the rotated image's bounding box on the map's scale.
  std::optional<DCoord> viewfinderSize;
  // The length the image's longer side gets on the map.
  double sizeForScaling = kInitialSizeForScaling;
};

struct ViewfinderEvent {
  virtual ~ViewfinderEvent() = default;
};

// The scene's view changed (or its area did): the map follows the image and stays inside.
struct DescriptorEnteredEvent : ViewfinderEvent {
  DescriptorEnteredEvent(SceneDescriptor descriptor, DCoord areaSize)
      : descriptor(std::move(descriptor)), areaSize(areaSize) {}
  SceneDescriptor descriptor;
  DCoord areaSize;  // (height, width) of the scene's drawing area
};

// The map was dragged by (dy, dx) pixels.
struct ViewfinderDragEvent : ViewfinderEvent {
  explicit ViewfinderDragEvent(DCoord movement) : movement(movement) {}
  DCoord movement;
};

// The handle at `corner` was dragged by (dy, dx) pixels.
struct ViewfinderResizeEvent : ViewfinderEvent {
  ViewfinderResizeEvent(Corner corner, DCoord movement) : corner(corner), movement(movement) {}
  Corner corner;
  DCoord movement;
};

// The rectangle of the shown part was dragged by (dy, dx) image heights: the scene follows. The
// controller may be gone by the time this is handled (the scene closed mid-drag).
struct ViewfinderPointerDragEvent : ViewfinderEvent {
  ViewfinderPointerDragEvent(DCoord movement, SceneController* controller)
      : movement(movement), controller(controller) {}
  DCoord movement;
  QPointer<SceneController> controller;
};

// The map was clicked at `point`, a relative position in the rotated image's box: the scene's
// centre goes to that point of the image.
struct ViewfinderTapEvent : ViewfinderEvent {
  ViewfinderTapEvent(DCoord point, SceneController* controller)
      : point(point), controller(controller) {}
  DCoord point;
  QPointer<SceneController> controller;
};
