#include "features/scene/controllers/multi_interaction_detector.h"

#include "features/scene/controllers/interaction_controller_bloc.h"
#include "features/scene/controllers/interaction_events.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>
#include <numbers>

namespace {

// The pressed-buttons mask the mouse controller tells buttons apart by.
int buttonMask(Qt::MouseButtons buttons) {
  int mask = 0;
  if (buttons & Qt::LeftButton) mask |= 1;
  if (buttons & Qt::RightButton) mask |= 2;
  if (buttons & Qt::MiddleButton) mask |= 4;
  if (buttons & ~(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) mask |= 8;
  return mask;
}

bool fromTouchScreen(const QInputEvent* event) {
  const QInputDevice* device = event->device();
  return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}

}  // namespace

MultiInteractionDetector::MultiInteractionDetector(InteractionControllerBloc& controller,
                                                   KeyboardControllerBloc& keyboard,
                                                   QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_keyboard(&keyboard) {
  // A right-button drag pans: no context menu may take the press.
  setContextMenuPolicy(Qt::NoContextMenu);
  setAttribute(Qt::WA_AcceptTouchEvents);
  // The cursor follows a hovering pointer too.
  setMouseTracking(true);
}

MultiInteractionDetector::~MultiInteractionDetector() = default;

bool MultiInteractionDetector::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      onMousePress(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseMove:
      onMouseMove(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonRelease:
      onMouseRelease(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::Wheel:
      onWheel(static_cast<QWheelEvent*>(event));
      return true;
    case QEvent::NativeGesture:
      onNativeGesture(static_cast<QNativeGestureEvent*>(event));
      return true;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      onTouch(static_cast<QTouchEvent*>(event));
      return true;
    case QEvent::TouchCancel:
      endTouch();
      event->accept();
      return true;
    case QEvent::UngrabMouse:
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
      endMouseDrag();
      break;
    case QEvent::Hide:
      endMouseDrag();
      endTouch();
      break;
    case QEvent::Leave:
      // During a drag the pointer is grabbed and no Leave comes; one that comes with no button
      // held means the release went elsewhere.
      if (QGuiApplication::mouseButtons() == Qt::NoButton) endMouseDrag();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void MultiInteractionDetector::syncModifiers(Qt::KeyboardModifiers modifiers) {
  if (m_keyboard) m_keyboard->syncModifiers(modifiers);
}

void MultiInteractionDetector::onMousePress(QMouseEvent* event) {
  event->accept();
  // Touch screens come as touch events; a mouse event made from one would count twice.
  if (fromTouchScreen(event) || !m_controller) return;
  syncModifiers(event->modifiers());
  // Further buttons pressed during a drag belong to that drag.
  if (m_mouseDown) return;
  const QPointF at = event->position();
  m_mouseDown = true;
  m_tapCandidate = true;
  m_pressAt = at;
  m_lastAt = at;
  m_controller->add<PointerDownEvent>(at, mouseButtonFromMask(buttonMask(event->buttons())), 0);
  m_controller->add<PointerTapDownEvent>();
}

void MultiInteractionDetector::onMouseMove(QMouseEvent* event) {
  event->accept();
  if (fromTouchScreen(event) || !m_controller) return;
  syncModifiers(event->modifiers());
  // A release that never reached us (taken by another window) ends the drag before this move.
  if (m_mouseDown && event->buttons() == Qt::NoButton) endMouseDrag();
  const QPointF at = event->position();
  if (m_mouseDown) {
    m_lastAt = at;
    if (std::abs(at.x() - m_pressAt.x()) > kTapSlop || std::abs(at.y() - m_pressAt.y()) > kTapSlop)
      m_tapCandidate = false;
  }
  m_controller->add<PointerMoveEvent>(at);
}

void MultiInteractionDetector::onMouseRelease(QMouseEvent* event) {
  event->accept();
  if (fromTouchScreen(event) || !m_controller) return;
  syncModifiers(event->modifiers());
  // The drag lasts until the last button comes up.
  if (!m_mouseDown || event->buttons() != Qt::NoButton) return;
  const QPointF at = event->position();
  const bool tap = m_tapCandidate;
  m_mouseDown = false;
  m_tapCandidate = false;
  m_lastAt = at;
  m_controller->add<PointerUpEvent>(at, 0);
  if (tap) m_controller->add<PointerTapEvent>();
}

void MultiInteractionDetector::endMouseDrag() {
  if (!m_mouseDown) return;
  m_mouseDown = false;
  m_tapCandidate = false;
  if (m_controller) m_controller->add<PointerUpEvent>(m_lastAt, 0);
}

void MultiInteractionDetector::onWheel(QWheelEvent* event) {
  event->accept();
  if (!m_controller) return;
  syncModifiers(event->modifiers());
  // Qt's deltas are positive when scrolling up (the content moves down); ours are positive when
  // scrolling down, hence the minus. A touchpad reports pixels, already turned the way the
  // desktop's scroll direction says: with natural scrolling the image goes with the fingers. A
  // wheel reports only notches of 120.
  const QPointF delta = !event->pixelDelta().isNull()
                            ? -QPointF(event->pixelDelta())
                            : -QPointF(event->angleDelta()) * (kPixelsPerNotch / 120);
  if (delta.isNull()) return;
  m_controller->add<WheelScrollEvent>(delta);
}

void MultiInteractionDetector::onNativeGesture(QNativeGestureEvent* event) {
  event->accept();
  if (!m_controller) return;
  syncModifiers(event->modifiers());
  // Every step comes as the change since the previous event: the zoom as a change of the scale
  // factor (X11 and Wayland pass libinput's absolute scale minus the last one), the rotation in
  // degrees (clockwise on screen), the pan as the fingers' movement in pixels.
  const int fingers = std::max(2, event->fingerCount());
  const auto begin = [&] {
    m_nativeGesture = true;
    m_nativeScale = 1;
    m_nativeRotation = 0;
    m_controller->add<ScaleAndRotateStartEvent>(fingers);
  };
  switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
      begin();
      return;
    case Qt::ZoomNativeGesture:
    case Qt::RotateNativeGesture:
    case Qt::PanNativeGesture: {
      const double value = event->value();
      const QPointF delta = event->delta();
      if (!std::isfinite(value) || !std::isfinite(delta.x()) || !std::isfinite(delta.y())) return;
      // A platform that skips the begin event still gets a gesture from its first step.
      if (!m_nativeGesture) begin();
      QPointF focalDelta;
      if (event->gestureType() == Qt::ZoomNativeGesture) {
        m_nativeScale = std::max(m_nativeScale + value, 0.01);
      } else if (event->gestureType() == Qt::RotateNativeGesture) {
        m_nativeRotation += value * std::numbers::pi / 180;
      } else {
        focalDelta = delta;
      }
      m_controller->add<ScaleAndRotateUpdateEvent>(m_nativeRotation, m_nativeScale, focalDelta,
                                                   fingers);
      return;
    }
    case Qt::EndNativeGesture:
      if (m_nativeGesture) m_controller->add<ScaleAndRotateEndEvent>();
      m_nativeGesture = false;
      return;
    default:
      return;
  }
}

void MultiInteractionDetector::onTouch(QTouchEvent* event) {
  event->accept();
  if (!m_controller) return;
  syncModifiers(event->modifiers());
  const QList<QEventPoint>& points = event->points();

  // The first finger down is the pointer, as a mouse with its primary button.
  if (!m_touchId && !m_touchGesture) {
    for (const QEventPoint& p : points) {
      if (p.state() != QEventPoint::Pressed) continue;
      m_touchId = p.id();
      m_touchLastAt = p.position();
      m_controller->add<PointerDownEvent>(p.position(), MouseButton::primary, p.id() + 1);
      break;
    }
  }

  QList<const QEventPoint*> held;
  for (const QEventPoint& p : points) {
    if (p.state() != QEventPoint::Released) held.append(&p);
  }
  if (held.size() >= 2) {
    const QPointF a = held[0]->position();
    const QPointF b = held[1]->position();
    const double angle = std::atan2(b.y() - a.y(), b.x() - a.x());
    const double distance = std::hypot(b.x() - a.x(), b.y() - a.y());
    const QPointF focal = (a + b) / 2;
    if (!m_touchGesture) {
      m_touchGesture = true;
      m_touchStartAngle = angle;
      m_touchStartDistance = distance;
      m_touchFocal = focal;
      m_controller->add<ScaleAndRotateStartEvent>(int(held.size()));
    } else {
      // Cumulative since the start; a turn past ±π between two events is the controller's to fold.
      const double scale = m_touchStartDistance > 0 ? distance / m_touchStartDistance : 1;
      m_controller->add<ScaleAndRotateUpdateEvent>(angle - m_touchStartAngle, scale,
                                                   focal - m_touchFocal, int(held.size()));
      m_touchFocal = focal;
    }
  } else if (m_touchGesture) {
    m_touchGesture = false;
    m_controller->add<ScaleAndRotateEndEvent>();
  }

  if (m_touchId) {
    for (const QEventPoint& p : points) {
      if (p.id() != *m_touchId) continue;
      if (p.state() == QEventPoint::Released) {
        m_controller->add<PointerUpEvent>(p.position(), *m_touchId + 1);
        m_touchId.reset();
        m_touchPaused = false;
      } else if (p.position() != m_touchLastAt && !m_touchGesture && !m_touchPaused) {
        m_controller->add<PointerMoveEvent>(p.position());
      }
      m_touchLastAt = p.position();
      break;
    }
  }
  // Once two fingers have pinched, the finger left behind does not pan: it would jump by all the
  // way it went during the pinch.
  if (m_touchGesture) m_touchPaused = true;
}

void MultiInteractionDetector::endTouch() {
  if (!m_controller) return;
  if (m_touchGesture) m_controller->add<ScaleAndRotateEndEvent>();
  m_touchGesture = false;
  if (m_touchId) m_controller->add<PointerUpEvent>(m_touchLastAt, *m_touchId + 1);
  m_touchId.reset();
  m_touchPaused = false;
}
