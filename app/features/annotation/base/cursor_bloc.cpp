/*
 * Turns each pointer event into a state with the same position, starting outside the scene.
 */
#include "features/annotation/base/cursor_bloc.h"

CursorBloc::CursorBloc(QObject* parent) : Bloc(CursorState{}, parent) {
  on<CursorEvent>(
      [this](std::shared_ptr<const CursorEvent> event) { emitState({event->position}); });
}
