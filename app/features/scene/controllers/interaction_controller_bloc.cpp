/*
 * Routes the input events of one scene to the controller of their family and passes the scene's
 * collaborators on to those controllers. Mouse and gesture controllers depend on each other, so
 * they are built outside and linked here.
 */
#include "features/scene/controllers/interaction_controller_bloc.h"

#include "features/scene/controllers/gesture_controller_bloc.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/controllers/mouse_controller_bloc.h"

InteractionControllerBloc::InteractionControllerBloc(std::unique_ptr<MouseControllerBloc> mouse,
                                                     std::unique_ptr<GestureControllerBloc> gesture,
                                                     KeyboardControllerBloc& keyboard,
                                                     QObject* parent)
    : Bloc(VoidInteractionState{}, parent),
      m_mouse(std::move(mouse)),
      m_gesture(std::move(gesture)),
      m_keyboard(keyboard) {
  // The gesture controller already holds a reference to the mouse controller; this closes the loop
  // the other way. Both pointers must be non-null.
  m_mouse->setGestureController(m_gesture.get());
}

// Defined here, where the controllers' types are complete, as the unique_ptr members need to
// delete them.
InteractionControllerBloc::~InteractionControllerBloc() = default;

void InteractionControllerBloc::add(EventPtr event) {
  // After close nothing is forwarded; an event of no known family is dropped below.
  if (isClosed() || !event) return;
  if (auto mouse = std::dynamic_pointer_cast<const MouseInteractionEvent>(event)) {
    m_mouse->add(std::move(mouse));
  } else if (auto gesture = std::dynamic_pointer_cast<const GestureInteractionEvent>(event)) {
    m_gesture->add(std::move(gesture));
  } else if (auto key = std::dynamic_pointer_cast<const KeyboardInteractionEvent>(event)) {
    m_keyboard.add(std::move(key));
  }
}

void InteractionControllerBloc::setSceneController(SceneController* controller) {
  m_mouse->setSceneController(controller);
  m_gesture->setSceneController(controller);
}

void InteractionControllerBloc::setCursorBloc(CursorBloc* cursor) {
  m_mouse->setCursorBloc(cursor);
}

void InteractionControllerBloc::setPresentationBloc(PresentationBloc* presentation) {
  m_mouse->setPresentationBloc(presentation);
}

void InteractionControllerBloc::close() {
  // The keyboard controller stays open, since it is only referenced here and not owned.
  m_mouse->close();
  m_gesture->close();
  Bloc::close();
}
