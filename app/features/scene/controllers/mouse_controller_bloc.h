#pragma once

#include "core/river_bloc/river_streams.h"
#include "core/state/bloc.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/scene/base/tile_geometry.h"
#include "features/scene/controllers/interaction_events.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_controller.h"

#include <QPointer>
#include <QPointF>
#include <QtNumeric>

#include <optional>

class GestureControllerBloc;
class GlobalSettings;
class KeyboardControllerBloc;
class ToolsetBloc;

// Pointer and wheel input of one scene: navigates through the scene's controller, or hands the
// primary button to the annotation tools (PrimaryPanStart / Update / End on the bus) when the
// annotation mode, an annotation tool and unlocked tools say so. UI thread.
class MouseControllerBloc : public Bloc<MouseInteractionEvent, VoidInteractionState> {
  Q_OBJECT

 public:
  MouseControllerBloc(int sceneIndex, ToolsetBloc& toolset, GlobalSettings& settings,
                      RiverStreams& bus, KeyboardControllerBloc& keyboard,
                      QObject* parent = nullptr);

  int sceneIndex() const { return m_sceneIndex; }
  void setSceneController(SceneController* controller) { m_controller = controller; }
  void setCursorBloc(CursorBloc* cursor) { m_cursor = cursor; }
  void setPresentationBloc(PresentationBloc* presentation) { m_presentation = presentation; }
  void setGestureController(GestureControllerBloc* gesture) { m_gesture = gesture; }

  // The button held since the last pointer-down, or none.
  std::optional<MouseButton> pressedButton() const { return m_pressed; }
  bool touchDown() const { return m_touchDown; }

 private:
  void onDown(const PointerDownEvent& event);
  void onMove(const PointerMoveEvent& event);
  void onUp(const PointerUpEvent& event);
  void onWheel(const WheelScrollEvent& event);
  bool annotationMode() const;
  bool toolsActive() const;
  // The primary button feeds the annotation tools rather than panning.
  bool primaryAnnotates() const;
  // Moves the scene so that the image follows the pointer from the last position to `point`.
  void drag(QPointF point);
  void activate();
  void sendCursor(QPointF point);
  std::optional<DCoord> imagePosition(QPointF point) const;

  int m_sceneIndex;
  ToolsetBloc& m_toolset;
  GlobalSettings& m_settings;
  RiverStreams& m_bus;
  KeyboardControllerBloc& m_keyboard;
  QPointer<SceneController> m_controller;
  QPointer<CursorBloc> m_cursor;
  QPointer<PresentationBloc> m_presentation;
  GestureControllerBloc* m_gesture = nullptr;
  std::optional<MouseButton> m_pressed;
  QPointF m_last{qInf(), qInf()};
  bool m_touchDown = false;
};
