/*
 * Paints a translucent square at one corner of the map and turns a left-button drag on it into
 * resize events for the bloc. The press stores the global pointer position, each move sends the
 * difference from the last one, and the release ends the drag. The new size and place of the map
 * are worked out by the bloc alone.
 */
#include "features/scene/viewfinder/resize_button.h"

#include "core/themes/theme.h"
#include "features/scene/viewfinder/viewfinder_bloc.h"
#include "platform/mouse_cursor.h"

#include <QMouseEvent>
#include <QPainter>

ResizeButton::ResizeButton(Corner corner, ViewfinderBloc& bloc, platform::MouseCursor* cursor,
                           QWidget* parent)
    : QWidget(parent), m_corner(corner), m_bloc(bloc), m_cursor(cursor) {
  setFixedSize(kSize, kSize);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_fill = theme.scheme.secondary;
    m_fill.setAlphaF(0.3f);
    update();
  });
}

void ResizeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_fill);
}

void ResizeButton::enterEvent(QEnterEvent*) {
  if (!m_cursor) return;
  // Up-left and down-right lie on the falling diagonal and share one cursor shape; the other two
  // corners take the rising one.
  const bool falling = m_corner == Corner::upLeft || m_corner == Corner::downRight;
  m_cursor->activate(falling ? platform::SystemCursor::ResizeUpLeftDownRight
                             : platform::SystemCursor::ResizeUpRightDownLeft);
}

void ResizeButton::leaveEvent(QEvent*) {
  if (m_cursor) m_cursor->activate(platform::SystemCursor::Basic);
}

void ResizeButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_pressed = true;
  m_last = event->globalPosition();
  event->accept();
}

void ResizeButton::mouseMoveEvent(QMouseEvent* event) {
  // Only a drag that began here resizes; the map under a passing pointer stays as it is.
  if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
  // Global positions, because a resize can move this handle under the pointer, which would distort
  // differences of local positions.
  const QPointF global = event->globalPosition();
  const QPointF delta = global - m_last;
  m_last = global;
  if (delta.isNull()) return;
  m_bloc.add<ViewfinderResizeEvent>(m_corner, DCoord{delta.y(), delta.x()});
}

void ResizeButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressed = false;
}
