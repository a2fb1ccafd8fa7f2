#include "features/scene/controllers/keyboard_detector.h"

#include "core/widgets/text_input.h"
#include "features/scene/controllers/interaction_events.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"

#include <QApplication>
#include <QKeyEvent>

KeyboardDetector::KeyboardDetector(QWidget& scope, KeyboardControllerBloc& keyboard,
                                   QObject* parent)
    : QObject(parent), m_scope(&scope), m_keyboard(&keyboard) {
  // Keys go to the focused widget, which may be anywhere in the window: watch them all.
  if (qApp) qApp->installEventFilter(this);
}

KeyboardDetector::~KeyboardDetector() {
  if (qApp) qApp->removeEventFilter(this);
}

bool KeyboardDetector::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  if (!m_scope || !m_keyboard || !watched->isWidgetType()) return false;
  auto* receiver = static_cast<QWidget*>(watched);
  // An unaccepted key event climbs to the parents and passes this filter again: take it at its
  // first receiver only (the focused widget, or the window when nothing has the focus).
  QWidget* focus = QApplication::focusWidget();
  if (focus ? receiver != focus : !receiver->isWindow()) return false;
  if (receiver->window() != m_scope->window()) return false;
  if (isTextInput(focus)) return false;

  const auto* key = static_cast<QKeyEvent*>(event);
  if (type == QEvent::KeyPress && key->modifiers().testFlag(Qt::ControlModifier)) {
    switch (key->key()) {
      case Qt::Key_Equal:
      case Qt::Key_Plus:
        m_keyboard->zoomInActiveScene();
        return true;
      case Qt::Key_Minus:
        m_keyboard->zoomOutActiveScene();
        return true;
      default:
        break;
    }
  }
  m_keyboard->add<SingleKeyEvent>(type, key->key(), key->modifiers(), key->isAutoRepeat());
  return false;
}
