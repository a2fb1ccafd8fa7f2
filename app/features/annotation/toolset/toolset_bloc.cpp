/*
 * Turns tool selection, closing and shortcut events into events for the brush, polygon and point
 * tool blocs, and keeps the active tool as its own state. That state decides where closing and
 * shortcuts go, so a handler that switches tools closes the old one first and emits the new state
 * last. Widgets and shortcuts enter through added events, not by calling the tool blocs from here
 * directly.
 */
#include "features/annotation/toolset/toolset_bloc.h"

#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/tools/brush/brush_bloc.h"
#include "features/annotation/tools/polygon/polygon_tool_bloc.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"

const QList<Tool>& toolsetTools() {
  // Built once on the first call and kept until exit, so references into it stay valid. Pan has to
  // stay first, because toolOf falls back to the first entry.
  static const QList<Tool> tools{
      {ToolType::panScene, toolName(ToolType::panScene), QStringLiteral("toolset.panScene"),
       QStringLiteral("pan_tool"), false},
      {ToolType::brush, toolName(ToolType::brush), QStringLiteral("toolset.brush"),
       QStringLiteral("brush"), true},
      {ToolType::polygon, toolName(ToolType::polygon), QStringLiteral("toolset.polyline"),
       QStringLiteral("polyline"), true},
      {ToolType::points, toolName(ToolType::points), QStringLiteral("toolset.points"),
       QStringLiteral("scatter_plot"), true},
  };
  return tools;
}

const Tool& toolOf(ToolType type) {
  for (const Tool& tool : toolsetTools()) {
    if (tool.type == type) return tool;
  }
  return toolsetTools().first();
}

ToolsetBloc::ToolsetBloc(AnnotationRepository& annotationRepo, DataRepository& dataRepo,
                         RiverStreams& river, QObject* parent)
    : AutoReconnectingBloc(river, ToolsetState{}, parent),
      m_annotationRepo(annotationRepo),
      m_dataRepo(dataRepo),
      m_brush(std::make_unique<BrushBloc>(annotationRepo, river)),
      m_points(std::make_unique<PointToolBloc>(annotationRepo, dataRepo, river)),
      m_polygon(std::make_unique<PolygonToolBloc>(annotationRepo, river)) {
  on<ToolSelectedEvent>([this](std::shared_ptr<const ToolSelectedEvent> event) {
    // The points tool works on a dataset: without one it does not open.
    if (event->tool == ToolType::points && !event->datasetId) {
      // The refusal comes before closeActiveTool, so the tool that was open stays open and no
      // state is emitted.
      markEventHandled();
      return;
    }
    // Reads the current state, so it must run before emitState. With the brush open and polygon
    // pressed, the brush gets ToolClosedEvent, the polygon gets PolygonToolSelected, and then the
    // state changes.
    closeActiveTool();
    switch (event->tool) {
      case ToolType::brush:
        m_brush->add<BrushToolSelectedEvent>();
        break;
      case ToolType::polygon:
        m_polygon->add<PolygonToolSelected>();
        break;
      case ToolType::points:
        // The check at the top of the handler guarantees that datasetId holds a value here.
        m_points->add<PointsToolSelectedEvent>(*event->datasetId, event->imageIds);
        break;
      case ToolType::panScene:
        break;
    }
    emitState(ToolsetState{event->tool});
    markEventHandled();
  });
  on<ToolsetToolClosedEvent>([this](std::shared_ptr<const ToolsetToolClosedEvent>) {
    closeActiveTool();
    emitState(ToolsetState{ToolType::panScene});
    markEventHandled();
  });
  on<ShortcutPressedToolsetEvent>([this](std::shared_ptr<const ShortcutPressedToolsetEvent> e) {
    // The active tool is checked again on handling, since it may have changed after the key was
    // pressed.
    if (activeToolType() == ToolType::points) {
      if (e->shortcut == Shortcut::add)
        m_points->add<AddRegPointSeriesEvent>();
      else
        m_points->add<DeleteRegPointSeriesEvent>();
    }
    markEventHandled();
  });
}

// Defined here, where the tool blocs are complete types, as the unique_ptr members need for
// deletion.
ToolsetBloc::~ToolsetBloc() = default;

StateHolder* ToolsetBloc::activeToolBloc() const {
  switch (activeToolType()) {
    case ToolType::brush:
      return m_brush.get();
    case ToolType::polygon:
      return m_polygon.get();
    case ToolType::points:
      return m_points.get();
    case ToolType::panScene:
      return nullptr;
  }
  return nullptr;
}

// Leaves the state alone; the caller emits the next one.
void ToolsetBloc::closeActiveTool() {
  switch (activeToolType()) {
    case ToolType::brush:
      m_brush->add<ToolClosedEvent>();
      break;
    case ToolType::polygon:
      m_polygon->add<ToolClosedEvent>();
      break;
    case ToolType::points:
      m_points->add<ToolClosedEvent>();
      break;
    case ToolType::panScene:
      break;
  }
}

void ToolsetBloc::selectTool(ToolType type, std::optional<int64_t> datasetId,
                             QList<std::optional<int64_t>> imageIds) {
  add<ToolSelectedEvent>(type, datasetId, std::move(imageIds));
}

// The tool blocs are closed before the base class closes this one.
void ToolsetBloc::close() {
  m_brush->close();
  m_points->close();
  m_polygon->close();
  AutoReconnectingBloc::close();
}
