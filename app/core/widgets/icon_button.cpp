/*
 * Draws a round icon button in theme colours. The setters store a value and ask for a repaint, and
 * paintEvent() works out colour and veil afresh from the theme, the enabled state and the pointer.
 */
#include "core/widgets/icon_button.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/delayed_tool_tip.h"

#include <QPainter>

IconButton::IconButton(const QString& iconName, int iconSize, QWidget* parent)
    : QAbstractButton(parent), m_iconName(iconName), m_iconSize(iconSize) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setFixedSize(sizeHint());
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

void IconButton::setIconName(const QString& name) {
  m_iconName = name;
  update();
}

void IconButton::setColor(std::function<QColor(const KestrovaTheme&)> color) {
  m_color = std::move(color);
  update();
}

void IconButton::setToolTipText(const QString& text, int delayMs) {
  // The delay counts on the call that creates the tooltip; later calls change just the text.
  if (!m_toolTip) m_toolTip = new DelayedToolTip(this, delayMs);
  m_toolTip->setText(text);
}

QString IconButton::toolTipText() const {
  return m_toolTip ? m_toolTip->text() : QString();
}

QSize IconButton::sizeHint() const {
  // Padding on each side is a third of the icon, at least 6: size 12 gives 12 + 2 * 6 = 24, size
  // 30 gives 30 + 2 * 10 = 50.
  const int side = m_iconSize + 2 * std::max(6, m_iconSize / 3);
  return {side, side};
}

void IconButton::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = m_color ? m_color(theme) : theme.scheme.onSurfaceVariant;
  if (isEnabled() && (underMouse() || isDown())) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, isDown() ? 0.12 : 0.08));
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  Icons::paint(painter, QRectF(rect()), m_iconName, m_iconSize,
               isEnabled() ? color : withOpacity(theme.scheme.onSurface, 0.38));
}
