/*
 * Turns pinch, rotation and pan updates into changes of the scene's descriptor. Rotation and scale
 * arrive as totals since the gesture began, so the last values are kept and each update applies
 * just the difference. The keyboard controller's held modifiers divert an update to zooming or
 * rotating by vertical movement, and the mouse controller's pressed button decides whether a
 * single finger counts here.
 */
#include "features/scene/controllers/gesture_controller_bloc.h"

#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/controllers/mouse_controller_bloc.h"

#include <cmath>
#include <numbers>

GestureControllerBloc::GestureControllerBloc(MouseControllerBloc& mouse,
                                             KeyboardControllerBloc& keyboard, QObject* parent)
    : Bloc(VoidInteractionState{}, parent), m_mouse(mouse), m_keyboard(keyboard) {
  on<GestureInteractionEvent>([this](std::shared_ptr<const GestureInteractionEvent> event) {
    const GestureInteractionEvent* e = event.get();
    if (const auto* start = dynamic_cast<const ScaleAndRotateStartEvent*>(e)) {
      m_lastRotation = 0;
      m_lastScale = 1;
      m_pointerCount = start->pointerCount;
    } else if (const auto* update = dynamic_cast<const ScaleAndRotateUpdateEvent*>(e)) {
      onUpdate(*update);
    } else if (dynamic_cast<const ScaleAndRotateEndEvent*>(e)) {
      m_lastRotation = 0;
      m_lastScale = 1;
      m_pointerCount = 0;
    }
  });
}

void GestureControllerBloc::onUpdate(const ScaleAndRotateUpdateEvent& event) {
  if (m_controller && std::isfinite(event.rotation) && std::isfinite(event.scale) &&
      std::isfinite(event.focalDelta.x()) && std::isfinite(event.focalDelta.y())) {
    if (!m_keyboard.controlHeld() && !m_keyboard.shiftHeld()) {
      // One finger of a touch screen is a drag of the mouse controller until a second one lands.
      if (!m_mouse.pressedButton() || m_pointerCount > 1) scaleRotateAndMove(event);
    } else {
      keyModifiedMove(event);
    }
  }
  // Stored even when a modifier or a held button kept the update from being applied, so that the
  // next applied one doesn't jump by all that piled up. The count tested above is thus the
  // previous event's.
  m_lastRotation = event.rotation;
  m_lastScale = event.scale;
  m_pointerCount = event.pointerCount;
}

void GestureControllerBloc::scaleRotateAndMove(const ScaleAndRotateUpdateEvent& event) {
  constexpr double twoPi = 2 * std::numbers::pi;
  // Two angles either side of ±π are close: turn the short way.
  double delta = event.rotation - m_lastRotation;
  // From 3.1 to -3.1 the raw delta is -6.2; adding 2π gives about 0.08, the real turn.
  if (std::abs(delta + twoPi) < std::abs(delta)) delta += twoPi;
  if (std::abs(delta - twoPi) < std::abs(delta)) delta -= twoPi;
  const double factor = m_lastScale > 0 ? event.scale / m_lastScale : 1;
  const SceneDescriptor& d = m_controller->descriptor();
  m_controller->update(
      d.copyWith({}, {}, d.rotAngle + delta * 180 / std::numbers::pi, d.scale * factor));

  // Read again after the update, because the pan is converted with the new scale. Both axes are
  // fractions of the image height: 10 px right at scale 0.5 and height 1000 moves the view by
  // -0.02.
  const SceneDescriptor& now = m_controller->descriptor();
  const double h = double(now.size.y);
  if (!(now.scale > 0) || !(h > 0) || event.focalDelta.isNull()) return;
  m_controller->move(-event.focalDelta.x() / now.scale / h, -event.focalDelta.y() / now.scale / h);
}

void GestureControllerBloc::keyModifiedMove(const ScaleAndRotateUpdateEvent& event) {
  if (m_mouse.pressedButton() || event.rotation != 0) return;
  constexpr double pi = std::numbers::pi;
  const double dx = event.focalDelta.x();
  const double dy = event.focalDelta.y();
  const double a = std::atan2(dy, dx);
  double b = 0;
  // Screen y grows downwards. A move of (3, 10) lies at about 73° and counts as down; (10, 3) at
  // about 17° is ignored, and so is no movement at all.
  if (a > pi / 4 && a < 3 * pi / 4) {
    b = 1;  // moving down
  } else if (a > -3 * pi / 4 && a < -pi / 4) {
    b = -1;  // moving up
  } else {
    return;
  }
  if (m_keyboard.controlHeld()) {
    m_controller->rescale(b, 0.75);
  } else if (m_keyboard.shiftHeld()) {
    m_controller->rotate(b * std::hypot(dx, dy) * 0.2);
  }
}
