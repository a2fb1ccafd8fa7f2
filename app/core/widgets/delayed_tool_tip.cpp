/*
 * Starts a single-shot timer when the pointer enters the watched widget and shows the text when it
 * runs out; leaving, pressing, hiding or a change of the enabled state cancels both the wait and a
 * visible tooltip.
 */
#include "core/widgets/delayed_tool_tip.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

DelayedToolTip::DelayedToolTip(QWidget* widget, int delayMs) : QObject(widget), m_widget(widget) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(delayMs);
  connect(&m_timer, &QTimer::timeout, this, &DelayedToolTip::show);
  widget->installEventFilter(this);
  widget->setAttribute(Qt::WA_Hover);
}

bool DelayedToolTip::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_widget) return false;
  switch (event->type()) {
    case QEvent::Enter:
      if (!m_text.isEmpty()) m_timer.start();
      break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
    case QEvent::EnabledChange:
      m_timer.stop();
      QToolTip::hideText();
      break;
    case QEvent::ToolTip:
      // The application's own tooltip timing is replaced by ours.
      return true;
    default:
      break;
  }
  return false;
}

void DelayedToolTip::show() {
  // The pointer may have left, or the text been cleared, while the timer ran.
  if (!m_widget || m_text.isEmpty() || !m_widget->underMouse()) return;
  QToolTip::showText(QCursor::pos(), m_text, m_widget);
}
