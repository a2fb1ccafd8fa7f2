#include "features/scene/controllers/mouse_controller_bloc.h"

// Skeleton: the handlers follow.
MouseControllerBloc::MouseControllerBloc(int sceneIndex, ToolsetBloc& toolset,
                                         GlobalSettings& settings, RiverStreams& bus,
                                         KeyboardControllerBloc& keyboard, QObject* parent)
    : Bloc(VoidInteractionState{}, parent),
      m_sceneIndex(sceneIndex),
      m_toolset(toolset),
      m_settings(settings),
      m_bus(bus),
      m_keyboard(keyboard) {
  on<MouseInteractionEvent>([](std::shared_ptr<const MouseInteractionEvent>) {});
}
