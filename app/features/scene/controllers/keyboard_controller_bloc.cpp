#include "features/scene/controllers/keyboard_controller_bloc.h"

// Skeleton: the handlers follow.
KeyboardControllerBloc::KeyboardControllerBloc(ToolsetBloc& toolset, QObject* parent)
    : Bloc(VoidInteractionState{}, parent), m_toolset(toolset) {
  on<KeyboardInteractionEvent>([](std::shared_ptr<const KeyboardInteractionEvent>) {});
}

void KeyboardControllerBloc::syncModifiers(Qt::KeyboardModifiers modifiers) {
  m_control = modifiers.testFlag(Qt::ControlModifier);
  m_shift = modifiers.testFlag(Qt::ShiftModifier);
}

void KeyboardControllerBloc::zoomInActiveScene() {}
void KeyboardControllerBloc::zoomOutActiveScene() {}
