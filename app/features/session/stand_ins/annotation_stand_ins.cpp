#include "features/session/stand_ins/annotation_stand_ins.h"

#include "core/stable_connection/connection_events.h"
#include "features/annotation/base/annotation_tool_events.h"

PolygonToolBloc::PolygonToolBloc(RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, AnnotationStandInState{}, parent) {
  onRiverStream<ConnectionEvent, ConnectionOn>([](std::shared_ptr<const ConnectionOn>) {});
  on<ToolClosedEvent>([this](std::shared_ptr<const ToolClosedEvent>) {
    AnnotationStandInState next = state();
    next.toolSelected = false;
    emitState(next);
  });
  on<PolygonToolSelected>([this](std::shared_ptr<const PolygonToolSelected>) {
    AnnotationStandInState next = state();
    next.toolSelected = true;
    emitState(next);
  });
}
