/*
 * Paints a round icon button that flips the dark-mode setting when clicked. The click only changes
 * the setting; the settings' change signal then schedules the repaint, which looks up icon and
 * colours afresh.
 */
#include "core/themes/theme_switcher_button.h"

#include "core/global_settings/global_settings.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"

#include <QPainter>

KestrovaTheme mainTheme(const GlobalSettings& settings) {
  return ThemeCreator::mainTheme(settings.darkMode().value(), settings.mainColor().value());
}

ThemeSwitcherButton::ThemeSwitcherButton(GlobalSettings& settings, QWidget* parent)
    : QAbstractButton(parent), m_settings(settings) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  // Makes Qt repaint on enter and leave, so the underMouse() highlight appears and vanishes in
  // time.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { m_settings.darkMode().switchValue(); });
  connect(&m_settings, &GlobalSettings::changed, this, qOverload<>(&QWidget::update));
}

QString ThemeSwitcherButton::iconName() const {
  return m_settings.darkMode().value() ? QStringLiteral("light_mode") : QStringLiteral("dark_mode");
}

void ThemeSwitcherButton::paintEvent(QPaintEvent*) {
  const ThemePtr theme = KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // One pixel in on each side keeps the smoothed edge inside the widget: 40 × 40 gives a 38 × 38
  // circle.
  const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (isDown() || underMouse()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(theme->scheme.onSurfaceVariant, isDown() ? 0.12 : 0.08));
    painter.drawEllipse(circle);
  }
  Icons::paint(painter, circle, iconName(), 22, theme->scheme.primary);
}
