#pragma once

#include <QEvent>
#include <QPointF>

// The mouse buttons a scene tells apart. From the pressed-buttons mask of a pointer-down:
// 0 none, 1 primary, 2 secondary, 4 ternary, anything else unsupported.
enum class MouseButton { none, primary, secondary, ternary, unsupported };
MouseButton mouseButtonFromMask(int mask);

// What the interaction detector makes of the raw input over a scene.
struct InteractionEvent {
  virtual ~InteractionEvent() = default;
};

struct MouseInteractionEvent : InteractionEvent {};
struct GestureInteractionEvent : InteractionEvent {};
struct KeyboardInteractionEvent : InteractionEvent {};

// `device` is 0 for the mouse and above 0 for touch points (their id + 1).
struct PointerDownEvent : MouseInteractionEvent {
  PointerDownEvent(QPointF position, MouseButton button, int device)
      : position(position), button(button), device(device) {}
  QPointF position;  // pixels from the scene area's top-left
  MouseButton button;
  int device;
};
struct PointerMoveEvent : MouseInteractionEvent {
  explicit PointerMoveEvent(QPointF position) : position(position) {}
  QPointF position;
};
struct PointerUpEvent : MouseInteractionEvent {
  PointerUpEvent(QPointF position, int device) : position(position), device(device) {}
  QPointF position;
  int device;
};
struct PointerTapDownEvent : MouseInteractionEvent {};
struct PointerTapEvent : MouseInteractionEvent {};
// A scroll from a mouse wheel or a touchpad, in pixels (dx, dy); positive dy scrolls down.
struct WheelScrollEvent : MouseInteractionEvent {
  explicit WheelScrollEvent(QPointF delta) : delta(delta) {}
  QPointF delta;
};

struct ScaleAndRotateStartEvent : GestureInteractionEvent {
  explicit ScaleAndRotateStartEvent(int pointerCount) : pointerCount(pointerCount) {}
  int pointerCount;
};
// `rotation` (radians) and `scale` (factor) are cumulative since the start; `focalDelta` is the
// focal point's movement since the previous update.
struct ScaleAndRotateUpdateEvent : GestureInteractionEvent {
  ScaleAndRotateUpdateEvent(double rotation, double scale, QPointF focalDelta, int pointerCount)
      : rotation(rotation), scale(scale), focalDelta(focalDelta), pointerCount(pointerCount) {}
  double rotation;
  double scale;
  QPointF focalDelta;
  int pointerCount;
};
struct ScaleAndRotateEndEvent : GestureInteractionEvent {};

// One key press, auto-repeat or release, with the modifiers held at that moment.
struct SingleKeyEvent : KeyboardInteractionEvent {
  SingleKeyEvent(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
      : type(type), key(key), modifiers(modifiers), autoRepeat(autoRepeat) {}
  QEvent::Type type;  // QEvent::KeyPress or QEvent::KeyRelease
  int key;            // Qt::Key
  Qt::KeyboardModifiers modifiers;
  bool autoRepeat;
};

// The controllers emit nothing.
struct VoidInteractionState {
  bool operator==(const VoidInteractionState&) const = default;
};
