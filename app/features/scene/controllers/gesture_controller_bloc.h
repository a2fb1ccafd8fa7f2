#pragma once

#include "core/state/bloc.h"
#include "features/scene/controllers/interaction_events.h"
#include "features/scene/state/scene_controller.h"

#include <QPointer>

class KeyboardControllerBloc;
class MouseControllerBloc;

// Two-finger pinch, rotation and pan of one scene (touch screens and trackpads). UI thread.
class GestureControllerBloc : public Bloc<GestureInteractionEvent, VoidInteractionState> {
  Q_OBJECT

 public:
  GestureControllerBloc(MouseControllerBloc& mouse, KeyboardControllerBloc& keyboard,
                        QObject* parent = nullptr);

  void setSceneController(SceneController* controller) { m_controller = controller; }
  int pointerCount() const { return m_pointerCount; }

 private:
  void onUpdate(const ScaleAndRotateUpdateEvent& event);
  void scaleRotateAndMove(const ScaleAndRotateUpdateEvent& event);
  // With Control or Shift held, a vertical two-finger move zooms or rotates.
  void keyModifiedMove(const ScaleAndRotateUpdateEvent& event);

  MouseControllerBloc& m_mouse;
  KeyboardControllerBloc& m_keyboard;
  QPointer<SceneController> m_controller;
  double m_lastRotation = 0;
  double m_lastScale = 1;
  int m_pointerCount = 0;
};
