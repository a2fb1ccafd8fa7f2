#pragma once

#include "core/state/bloc.h"
#include "features/scene/controllers/interaction_events.h"

#include <memory>

class CursorBloc;
class GestureControllerBloc;
class KeyboardControllerBloc;
class MouseControllerBloc;
class PresentationBloc;
class SceneController;

// The input of one scene: hands each event at once to the mouse, gesture or keyboard controller
// by its family. Owns the scene's mouse and gesture controllers. UI thread.
class InteractionControllerBloc : public Bloc<InteractionEvent, VoidInteractionState> {
  Q_OBJECT

 public:
  InteractionControllerBloc(std::unique_ptr<MouseControllerBloc> mouse,
                            std::unique_ptr<GestureControllerBloc> gesture,
                            KeyboardControllerBloc& keyboard, QObject* parent = nullptr);
  ~InteractionControllerBloc() override;

  // Forwards without waiting for a later turn (the controllers queue it themselves).
  void add(EventPtr event) override;
  using Bloc::add;

  void setSceneController(SceneController* controller);
  void setCursorBloc(CursorBloc* cursor);
  void setPresentationBloc(PresentationBloc* presentation);

  MouseControllerBloc& mouse() const { return *m_mouse; }
  GestureControllerBloc& gesture() const { return *m_gesture; }
  KeyboardControllerBloc& keyboard() const { return m_keyboard; }

  void close() override;

 private:
  std::unique_ptr<MouseControllerBloc> m_mouse;
  std::unique_ptr<GestureControllerBloc> m_gesture;
  KeyboardControllerBloc& m_keyboard;
};
