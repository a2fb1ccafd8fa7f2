/*
 * Handles whether the tools are active, a brief lock animation and a table of parameters per class
 * and tool. Events change a copy of the current state and emit it, while selecting an annotation
 * space replaces the whole state with initialState(). The animation's handler is a coroutine, so
 * the state may change while it sleeps.
 */
#include "features/scene/state/presentation_bloc.h"

#include "core/global_settings/global_settings.h"
#include "features/annotation/base/annotation_tool_events.h"
#include "features/session/stand_ins/annotation_stand_ins.h"

#include <QCoro/QCoroTimer>

#include <chrono>

PresentationBloc::PresentationBloc(RiverStreams& river, ToolsetBloc& toolset,
                                   AnnoSpacesCubit& annoSpaces, GlobalSettings& settings,
                                   QObject* parent)
    : RiverBloc(river, PresentationState{}, parent),
      m_toolset(toolset),
      m_annoSpaces(annoSpaces),
      m_settings(settings) {
  // The base starts with an empty state because initialState() reads m_annoSpaces, which is set
  // only after the base is built.
  emitState(initialState());
  on<ToolsLockingButtonPressed>([this](std::shared_ptr<const ToolsLockingButtonPressed>) {
    PresentationState next = state();
    next.toolsActive = !next.toolsActive;
    emitState(std::move(next));
  });
  on<MouseEventAtLockedScene>(
      [this](std::shared_ptr<const MouseEventAtLockedScene>) -> QCoro::Task<void> {
        if (state().toolsActive || m_toolset.activeToolType() == ToolType::panScene ||
            m_settings.appMode() != AppMode::annotation)
          co_return;
        const OpenGuard open = openGuard();
        PresentationState flash = state();
        flash.showLockAnimation = true;
        emitState(std::move(flash));
        co_await QCoro::sleepFor(std::chrono::milliseconds(kLockFlashMs));
        // The bloc may have closed during the sleep, so the guard taken before it is asked before
        // any member is used.
        if (!open) co_return;
        // Read again, since emitting the earlier copy would undo changes made during the sleep.
        PresentationState done = state();
        done.showLockAnimation = false;
        emitState(std::move(done));
      });
  onRiverStream<AnnoSpacesEvent, AnnoSpaceSelected>(
      [this](std::shared_ptr<const AnnoSpaceSelected>) { emitState(initialState()); });
}

PresentationState PresentationBloc::initialState() const {
  PresentationState s;
  for (int classId : m_annoSpaces.selectedSpaceClassIds()) {
    // Two different selected classes give 2 × 3 = 6 entries.
    for (ToolType tool : {ToolType::brush, ToolType::points, ToolType::polygon})
      s.visParams.insert({classId, tool}, VisParams{});
  }
  return s;
}
