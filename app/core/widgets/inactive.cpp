/*
 * Dims a child widget and keeps the pointer away from it. Mouse events pass through the child and
 * land on this wrapper, whose event() accepts them before they can travel on to a parent.
 */
#include "core/widgets/inactive.h"

#include "core/themes/theme.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

Inactive::Inactive(QWidget* child, bool onSurface, QWidget* parent)
    : QWidget(parent), m_child(child), m_onSurface(onSurface) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  auto* effect = new QGraphicsOpacityEffect(child);
  effect->setOpacity(0.7);
  child->setGraphicsEffect(effect);
  // The child and everything inside it are passed over by the pointer.
  child->setAttribute(Qt::WA_TransparentForMouseEvents);
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

void Inactive::paintEvent(QPaintEvent*) {
  // Without the fill, whatever lies behind this widget shows through the translucent child.
  if (!m_onSurface) return;
  QPainter painter(this);
  painter.fillRect(rect(), KestrovaTheme::of(this)->scheme.surface);
}

bool Inactive::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
      // Swallowed here, so nothing behind the inactive screen reacts either.
      event->accept();
      // Returning before QWidget::event() also means that no mousePressEvent() or similar handler
      // runs here.
      return true;
    default:
      return QWidget::event(event);
  }
}
