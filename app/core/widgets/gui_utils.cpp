/*
 * Measures the top-level window a widget sits in for the width tests; a null widget counts as
 * width 0, so compact and not wide.
 */
#include "core/widgets/gui_utils.h"

#include <QWidget>

namespace {
int windowWidth(const QWidget* widget) {
  if (!widget) return 0;
  const QWidget* window = widget->window();
  return window ? window->width() : widget->width();
}
}  // namespace

bool GUIUtils::isWCompact(const QWidget* widget) {
  return isWCompact(windowWidth(widget));
}
bool GUIUtils::wideAuth(const QWidget* widget) {
  return wideAuth(windowWidth(widget));
}
