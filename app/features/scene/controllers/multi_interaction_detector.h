#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

class InteractionControllerBloc;
class KeyboardControllerBloc;
class QMouseEvent;
class QNativeGestureEvent;
class QTouchEvent;
class QWheelEvent;

// Covers a scene's drawing area (transparent, taking every hit) and turns Qt's mouse, wheel,
// touch and native gesture events into interaction events for the scene's interaction controller.
// UI thread.
class MultiInteractionDetector : public QWidget {
  Q_OBJECT

 public:
  // A press and release no further apart than this (in pixels, each axis) make a tap.
  static constexpr double kTapSlop = 4;
  // A wheel notch (120 eighths of a degree) scrolls this many pixels.
  static constexpr double kPixelsPerNotch = 100;

  MultiInteractionDetector(InteractionControllerBloc& controller, KeyboardControllerBloc& keyboard,
                           QWidget* parent = nullptr);
  ~MultiInteractionDetector() override;

 protected:
  bool event(QEvent* event) override;

 private:
  void onMousePress(QMouseEvent* event);
  void onMouseMove(QMouseEvent* event);
  void onMouseRelease(QMouseEvent* event);
  void onWheel(QWheelEvent* event);
  void onNativeGesture(QNativeGestureEvent* event);
  void onTouch(QTouchEvent* event);
  // The window lost the pointer in the middle of a drag (a grab taken away, focus or activation
  // lost, the view hidden): the drag ends where the pointer was last seen.
  void endMouseDrag();
  void endTouch();
  void syncModifiers(Qt::KeyboardModifiers modifiers);

  QPointer<InteractionControllerBloc> m_controller;
  QPointer<KeyboardControllerBloc> m_keyboard;

  // Mouse: a button is down since `m_pressAt`; `m_lastAt` is the last position seen.
  bool m_mouseDown = false;
  bool m_tapCandidate = false;
  QPointF m_pressAt;
  QPointF m_lastAt;

  // Trackpad pinch and rotation: sums of the deltas since the gesture began.
  bool m_nativeGesture = false;
  double m_nativeScale = 1;
  double m_nativeRotation = 0;  // radians

  // Touch: the first finger drives the pointer; two fingers make the scale and rotate gesture.
  std::optional<int> m_touchId;
  QPointF m_touchLastAt;
  bool m_touchGesture = false;
  // The pointer finger stays still from the start of a pinch until it is lifted.
  bool m_touchPaused = false;
  double m_touchStartAngle = 0;
  double m_touchStartDistance = 0;
  QPointF m_touchFocal;
};
