#include "features/session/stand_ins/annotation_stand_ins.h"

#include "core/stable_connection/connection_events.h"
#include "features/annotation/base/annotation_tool_events.h"

PointToolBloc::PointToolBloc(RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, AnnotationStandInState{}, parent) {
  onRiverStream<ConnectionEvent, ConnectionOn>([](std::shared_ptr<const ConnectionOn>) {});
  on<ToolClosedEvent>([this](std::shared_ptr<const ToolClosedEvent>) {
    AnnotationStandInState next = state();
    next.toolSelected = false;
    emitState(next);
  });
  on<PointsToolSelectedEvent>([this](std::shared_ptr<const PointsToolSelectedEvent>) {
    AnnotationStandInState next = state();
    next.toolSelected = true;
    emitState(next);
  });
  on<AddRegPointSeriesEvent>([this](std::shared_ptr<const AddRegPointSeriesEvent>) {
    AnnotationStandInState next = state();
    ++next.addShortcuts;
    emitState(next);
  });
  on<DeleteRegPointSeriesEvent>([this](std::shared_ptr<const DeleteRegPointSeriesEvent>) {
    AnnotationStandInState next = state();
    ++next.deleteShortcuts;
    emitState(next);
  });
}
