#pragma once

#include "core/river_bloc/river_bloc.h"
#include "features/annotation/base/tool_type.h"

#include <QHash>
#include <QPair>

class AnnoSpacesCubit;
class GlobalSettings;
class ToolsetBloc;

// How one annotation class of one tool is drawn.
struct VisParams {
  bool visible = true;
  int opacity = 50;
};

// Every emitted state counts as new (no value equality).
struct PresentationState {
  // The annotation tools are unlocked for this scene.
  bool toolsActive = false;
  // (annotation class id, tool type) → how it is drawn, for the classes of the selected space.
  QHash<QPair<int, ToolType>, VisParams> visParams;
  // The lock symbol is being flashed.
  bool showLockAnimation = false;
};

struct PresentationEvent : RiverEvent {};
// The lock button of the scene was pressed.
struct ToolsLockingButtonPressed : PresentationEvent {};
// The primary button came up over the scene while the tools could not act.
struct MouseEventAtLockedScene : PresentationEvent {};

// The presentation of one scene: the tools lock, per-class visibility, the lock flash. Listens to
// AnnoSpaceSelected on the bus. UI thread.
class PresentationBloc : public RiverBloc<RiverEvent, PresentationState> {
  Q_OBJECT

 public:
  static constexpr int kLockFlashMs = 500;

  PresentationBloc(RiverStreams& river, ToolsetBloc& toolset, AnnoSpacesCubit& annoSpaces,
                   GlobalSettings& settings, QObject* parent = nullptr);

 private:
  // A fresh initial state for the classes of the selected space.
  PresentationState initialState() const;

  ToolsetBloc& m_toolset;
  AnnoSpacesCubit& m_annoSpaces;
  GlobalSettings& m_settings;
};
