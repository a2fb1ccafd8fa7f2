#include "features/multi_scene/multi_scene_cubit.h"

#include "core/global_settings/global_settings.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/scene/controllers/gesture_controller_bloc.h"
#include "features/scene/controllers/interaction_controller_bloc.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/controllers/mouse_controller_bloc.h"
#include "features/scene/state/controls_cubit.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/session/stand_ins/annotation_stand_ins.h"

// Skeleton: the layout logic follows.
MultiSceneCubit::MultiSceneCubit(AnnoSpacesCubit& annoSpaces, KeyboardControllerBloc& keyboardCtrl,
                                 RiverStreams& river, GlobalSettings& settings,
                                 ToolsetBloc& toolset, QObject* parent)
    : RiverCubit(river, MultiSceneInit{}, parent),
      m_annoSpaces(annoSpaces),
      m_keyboardCtrl(keyboardCtrl),
      m_bus(river),
      m_settings(settings),
      m_toolset(toolset),
      m_sceneBlocs([this](int i) {
        return std::make_unique<SceneBloc>(
            i, [this](int index) { activateScene(index); }, m_bus,
            std::make_unique<PresentationBloc>(m_bus, m_toolset, m_annoSpaces, m_settings));
      }),
      m_interactionControllers([this](int i) {
        auto mouse = std::make_unique<MouseControllerBloc>(i, m_toolset, m_settings, m_bus,
                                                           m_keyboardCtrl);
        auto gesture = std::make_unique<GestureControllerBloc>(*mouse, m_keyboardCtrl);
        return std::make_unique<InteractionControllerBloc>(std::move(mouse), std::move(gesture),
                                                           m_keyboardCtrl);
      }),
      m_controls([](int) { return std::make_unique<ControlsCubit>(); }),
      m_cursors([](int) { return std::make_unique<CursorBloc>(); }),
      m_viewfinders([](int) { return std::make_unique<ViewfinderBloc>(); }) {}

MultiSceneCubit::~MultiSceneCubit() = default;

void MultiSceneCubit::initialize() {
  MultiSceneLoaded loaded;
  emitState(loaded);
}

std::optional<bool> MultiSceneCubit::viewfinderAvailable() const {
  const MultiSceneLoaded* s = loaded();
  if (!s || s->vfAvailableForSplits.isEmpty()) return std::nullopt;
  return s->viewfinderAvailable();
}

int MultiSceneCubit::numberOfScenes() const {
  const MultiSceneLoaded* s = loaded();
  return s ? splitInfo(s->splitType).scenes : 0;
}

QList<int> MultiSceneCubit::sceneIds() const {
  QList<int> ids;
  for (int i = 0; i < std::max(1, numberOfScenes()); ++i) ids.append(i);
  return ids;
}

QList<std::optional<int64_t>> MultiSceneCubit::imgIds() const {
  return {};
}

std::optional<int> MultiSceneCubit::dsId() const {
  return std::nullopt;
}

int MultiSceneCubit::activeSceneId() const {
  const MultiSceneLoaded* s = loaded();
  return s ? s->activeSceneId : 0;
}

SceneBloc& MultiSceneCubit::activeSceneBloc() {
  return sceneBloc(activeSceneId());
}

void MultiSceneCubit::activateScene(int) {}
void MultiSceneCubit::activeSceneBoundaryOn() {}
void MultiSceneCubit::activeSceneBoundaryOff() {}
void MultiSceneCubit::closeAllScenes() {}
void MultiSceneCubit::closeAllIrrelevantScenes(int, const QList<int>&) {}
void MultiSceneCubit::enterEmptyScene(int) {}
void MultiSceneCubit::updateMultiSceneSize(bool, double, double) {}

SceneBloc& MultiSceneCubit::sceneBloc(int index) {
  return *m_sceneBlocs[index];
}
InteractionControllerBloc& MultiSceneCubit::interactionController(int index) {
  return *m_interactionControllers[index];
}
ControlsCubit& MultiSceneCubit::controls(int index) {
  return *m_controls[index];
}
CursorBloc& MultiSceneCubit::cursor(int index) {
  return *m_cursors[index];
}
ViewfinderBloc& MultiSceneCubit::viewfinder(int index) {
  return *m_viewfinders[index];
}
int MultiSceneCubit::createdScenes() {
  return m_sceneBlocs.length();
}

void MultiSceneCubit::onSplitTypeChanged(SplitType) {}
void MultiSceneCubit::onSceneClosed(int, bool) {}

void MultiSceneCubit::close() {
  RiverCubit::close();
}
