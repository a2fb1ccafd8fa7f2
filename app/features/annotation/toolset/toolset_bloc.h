#pragma once

#include "core/stable_connection/auto_reconnecting_bloc.h"
#include "features/annotation/base/tool_type.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class AnnotationRepository;
class BrushBloc;
class DataRepository;
class PointToolBloc;
class PolygonToolBloc;
class StateHolder;

// Which tool acts on the scenes. Every emitted state counts as new.
struct ToolsetState {
  ToolType activeToolType = ToolType::panScene;
};

struct ToolsetEvent : RiverEvent {};
// A tool button was pressed: the tool, the data selector's dataset and the images of the scene
// slots.
struct ToolSelectedEvent : ToolsetEvent {
  explicit ToolSelectedEvent(ToolType tool, std::optional<int64_t> datasetId = {},
                             QList<std::optional<int64_t>> imageIds = {})
      : tool(tool), datasetId(datasetId), imageIds(std::move(imageIds)) {}
  ToolType tool;
  std::optional<int64_t> datasetId;
  QList<std::optional<int64_t>> imageIds;
};
// The open tool's close button was pressed.
struct ToolsetToolClosedEvent : ToolsetEvent {};
enum class Shortcut { add, remove };
struct ShortcutPressedToolsetEvent : ToolsetEvent {
  explicit ShortcutPressedToolsetEvent(Shortcut shortcut) : shortcut(shortcut) {}
  Shortcut shortcut;
};

// One entry of the toolset panel.
struct Tool {
  ToolType type;
  // Fixed, untranslated; shown in the selected-tool badge.
  QString name;
  // The translation key of the button's tooltip.
  QString labelKey;
  // A ligature of the icon font.
  QString icon;
  // Whether the tool has a panel of its own (all but pan).
  bool hasPanel = false;
};

// The panel's tools, in order: pan, brush, polyline, registration points.
const QList<Tool>& toolsetTools();
const Tool& toolOf(ToolType type);

// The toolset: owns the three tool holders and routes selection, closing and shortcuts to them.
// Whatever tool was open is closed before another opens, so one press never reaches two tools.
// Holds its events back while the connection is lost. UI thread.
class ToolsetBloc : public AutoReconnectingBloc<ToolsetEvent, ToolsetState> {
  Q_OBJECT

 public:
  ToolsetBloc(AnnotationRepository& annotationRepo, DataRepository& dataRepo, RiverStreams& river,
              QObject* parent = nullptr);
  ~ToolsetBloc() override;

  ToolType activeToolType() const { return state().activeToolType; }
  // The holder of the open tool, or null for pan.
  StateHolder* activeToolBloc() const;
  BrushBloc& brushBloc() { return *m_brush; }
  PointToolBloc& pointToolBloc() { return *m_points; }
  PolygonToolBloc& polygonToolBloc() { return *m_polygon; }

  // Adds ToolSelectedEvent (handled on a later turn).
  void selectTool(ToolType type, std::optional<int64_t> datasetId = {},
                  QList<std::optional<int64_t>> imageIds = {});

  void close() override;

 private:
  void closeActiveTool();

  AnnotationRepository& m_annotationRepo;
  DataRepository& m_dataRepo;
  std::unique_ptr<BrushBloc> m_brush;
  std::unique_ptr<PointToolBloc> m_points;
  std::unique_ptr<PolygonToolBloc> m_polygon;
};
