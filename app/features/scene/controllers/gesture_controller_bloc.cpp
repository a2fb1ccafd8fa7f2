#include "features/scene/controllers/gesture_controller_bloc.h"

// Skeleton: the handlers follow.
GestureControllerBloc::GestureControllerBloc(MouseControllerBloc& mouse,
                                             KeyboardControllerBloc& keyboard, QObject* parent)
    : Bloc(VoidInteractionState{}, parent), m_mouse(mouse), m_keyboard(keyboard) {
  on<GestureInteractionEvent>([](std::shared_ptr<const GestureInteractionEvent>) {});
}
