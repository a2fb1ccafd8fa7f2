#pragma once

#include "core/river_bloc/river_event.h"
#include "features/scene/base/tile_geometry.h"

#include <QList>

#include <cstdint>
#include <optional>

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

// Sent by the toolset to a tool's holder (not on the bus).
// The tool was closed, or another tool replaced it.
struct ToolClosedEvent : AnnotationToolEvent {};
// The brush tool was opened.
struct BrushToolSelectedEvent : AnnotationToolEvent {};
// The polygon tool was opened.
struct PolygonToolSelected : AnnotationToolEvent {};
// The registration-points tool was opened on `datasetId` with the images of the scene slots.
struct PointsToolSelectedEvent : AnnotationToolEvent {
  PointsToolSelectedEvent(int64_t datasetId, QList<std::optional<int64_t>> imageIds)
      : datasetId(datasetId), imageIds(std::move(imageIds)) {}
  int64_t datasetId = 0;
  QList<std::optional<int64_t>> imageIds;
};
// The toolset's add and delete shortcuts, for the registration-points tool.
struct AddRegPointSeriesEvent : AnnotationToolEvent {};
struct DeleteRegPointSeriesEvent : AnnotationToolEvent {};
