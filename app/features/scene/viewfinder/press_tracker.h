#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QPointF>

#include <optional>

// Tells a click from a drag for the map's parts: a press becomes a drag once the pointer has
// moved the platform's drag distance; each move of a drag answers its movement (dy, dx) in screen
// pixels, taken from global positions so that a part that moves under the pointer does not feed
// back into it. UI thread.
class PressTracker {
 public:
  void press(const QMouseEvent& event) {
    m_pressed = event.button() == Qt::LeftButton;
    m_dragging = false;
    m_pressAt = event.position();
    m_last = event.globalPosition();
  }

  // The movement since the last one while dragging, else none.
  std::optional<QPointF> move(const QMouseEvent& event) {
    if (!m_pressed || !(event.buttons() & Qt::LeftButton)) return std::nullopt;
    const QPointF global = event.globalPosition();
    if (!m_dragging) {
      if ((global - m_last).manhattanLength() < QApplication::startDragDistance())
        return std::nullopt;
      m_dragging = true;
    }
    const QPointF delta = global - m_last;
    m_last = global;
    return delta;
  }

  // True when the press ends as a click (no drag); the press point is then `pressedAt`.
  bool release(const QMouseEvent& event) {
    if (!m_pressed || event.button() != Qt::LeftButton) return false;
    const bool click = !m_dragging;
    m_pressed = m_dragging = false;
    return click;
  }

  bool isPressed() const { return m_pressed; }
  bool isDragging() const { return m_dragging; }
  QPointF pressedAt() const { return m_pressAt; }

 private:
  bool m_pressed = false;
  bool m_dragging = false;
  QPointF m_pressAt;
  QPointF m_last;
};
