#include "features/annotation/toolset/tool_shortcuts.h"

#include "core/global_settings/global_settings.h"
#include "core/widgets/text_input.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"
#include "features/annotation/toolset/toolset_bloc.h"

#include <QApplication>
#include <QKeyEvent>

ToolShortcuts::ToolShortcuts(QWidget& scope, ToolsetBloc& toolset, GlobalSettings& settings,
                             QObject* parent)
    : QObject(parent), m_scope(&scope), m_toolset(&toolset), m_settings(settings) {
  // Keys go to the focused widget, which may be anywhere in the window: watch them all.
  if (qApp) qApp->installEventFilter(this);
}

ToolShortcuts::~ToolShortcuts() {
  if (qApp) qApp->removeEventFilter(this);
}

bool ToolShortcuts::active() const {
  if (!m_scope || !m_toolset || !m_scope->isVisible()) return false;
  if (m_settings.appMode() != AppMode::annotation) return false;
  if (m_toolset->activeToolType() != ToolType::points) return false;
  const PointToolState& points = m_toolset->pointToolBloc().state();
  return points.toolSelected && points.scenesFromOneGroup;
}

bool ToolShortcuts::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_A && key->key() != Qt::Key_X) return false;
  // Plain keys only, once per press.
  if (key->isAutoRepeat() ||
      (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return false;
  auto* receiver = static_cast<QWidget*>(watched);
  // An unaccepted key climbs to the parents and passes here again: take it at its first receiver
  // only (the focused widget, or the window when nothing has the focus).
  QWidget* focus = QApplication::focusWidget();
  if (focus ? receiver != focus : !receiver->isWindow()) return false;
  if (!m_scope || receiver->window() != m_scope->window()) return false;
  if (isTextInput(focus) || isTextInput(receiver) || !active()) return false;
  m_toolset->add<ShortcutPressedToolsetEvent>(key->key() == Qt::Key_A ? Shortcut::add
                                                                      : Shortcut::remove);
  return true;
}
