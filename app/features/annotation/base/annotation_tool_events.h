#pragma once

#include "core/river_bloc/river_event.h"
#include "features/scene/base/tile_geometry.h"

#include <cstdint>

// The family of events the annotation tools listen to on the bus.
struct AnnotationToolEvent : RiverEvent {};

// The primary button went down, moved or came up over scene `sceneIndex` while its tools are
// unlocked in the annotation mode; `position` is the relative image position under the pointer.
struct PrimaryPanEvent : AnnotationToolEvent {
  PrimaryPanEvent(DCoord position, int64_t sceneIndex)
      : position(position), sceneIndex(sceneIndex) {}
  DCoord position;
  int64_t sceneIndex = 0;
};
struct PrimaryPanStart : PrimaryPanEvent {
  using PrimaryPanEvent::PrimaryPanEvent;
};
struct PrimaryPanUpdate : PrimaryPanEvent {
  using PrimaryPanEvent::PrimaryPanEvent;
};
struct PrimaryPanEnd : PrimaryPanEvent {
  using PrimaryPanEvent::PrimaryPanEvent;
};

// The family of the annotation-space holder's announcements.
struct AnnoSpacesEvent : RiverEvent {};

// The selected annotation space changed; listeners read the new one from the holder.
struct AnnoSpaceSelected : AnnoSpacesEvent {};
