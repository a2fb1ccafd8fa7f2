/*
 * Paints a toolbar button and turns a left press and release on it into pressed(). The pointer
 * handlers keep m_hovered and m_down, and paintEvent() derives the colours from these flags
 * together with the active and selected state. With a cool-down set, press() blocks the button and
 * starts a single-shot timer, whose timeout runs unblock().
 */
#include "core/widgets/toolset_button.h"

#include "core/themes/decorations.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/delayed_tool_tip.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

ToolsetButton::ToolsetButton(const QString& iconName, QWidget* parent)
    : QWidget(parent), m_iconName(iconName) {
  setAttribute(Qt::WA_Hover);
  setFixedSize(sizeHint());
  m_coolDownTimer.setSingleShot(true);
  connect(&m_coolDownTimer, &QTimer::timeout, this, &ToolsetButton::unblock);
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

ToolsetButton::ToolsetButton(const QIcon& icon, QWidget* parent)
    : ToolsetButton(QString(), parent) {
  // The name stays empty here, which is what makes paintEvent() fall through to the icon; a name
  // set later takes precedence over it.
  m_icon = icon;
}

void ToolsetButton::setIconName(const QString& name) {
  m_iconName = name;
  update();
}

void ToolsetButton::setSelected(bool selected) {
  if (m_selected == selected) return;
  m_selected = selected;
  update();
}

void ToolsetButton::setToolTipText(const QString& text) {
  if (!m_toolTip) m_toolTip = new DelayedToolTip(this, 600);
  m_toolTip->setText(text);
}

void ToolsetButton::setHoverInsensitive(bool insensitive) {
  m_hoverInsensitive = insensitive;
  update();
}

void ToolsetButton::setSmall(bool small) {
  m_small = small;
  setFixedSize(sizeHint());
  update();
}

QSize ToolsetButton::sizeHint() const {
  return m_small ? QSize(32, 32) : QSize(40, 40);
}

void ToolsetButton::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  const bool active = isActive();
  const bool hovered = active && m_hovered && !m_hoverInsensitive;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  Decorations::rBoxM(theme.colors.buttonColor(active, hovered, m_selected)).paint(painter, rect());
  const QColor iconColor = theme.colors.buttonIconColor(active, m_hovered && active, m_selected);
  const int iconSize = m_small ? 16 : 20;
  if (!m_iconName.isEmpty()) {
    Icons::paint(painter, QRectF(rect()), m_iconName, iconSize, iconColor);
  } else if (!m_icon.isNull()) {
    const QRect target(QPoint(0, 0), QSize(iconSize, iconSize));
    // A QIcon brings its own colours and does not take iconColor, so the inactive look comes from
    // opacity instead.
    painter.setOpacity(active ? 1.0 : 0.3);
    m_icon.paint(&painter, QRect(target.translated(rect().center() - target.center())));
  }
}

void ToolsetButton::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // An entry during the block is not recorded; unblock() makes up for it.
  if (m_blocked) return;
  m_hovered = true;
  update();
}

void ToolsetButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  m_hovered = false;
  m_down = false;
  update();
}

void ToolsetButton::mousePressEvent(QMouseEvent* event) {
  if (!isActive() || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  m_down = true;
  event->accept();
}

void ToolsetButton::mouseReleaseEvent(QMouseEvent* event) {
  // m_down is set only by a press this button accepted, so a release whose press began elsewhere
  // does nothing.
  if (!isActive() || event->button() != Qt::LeftButton || !m_down) {
    event->ignore();
    return;
  }
  m_down = false;
  event->accept();
  // Releasing outside the button cancels the press.
  if (rect().contains(event->position().toPoint())) press();
}

void ToolsetButton::press() {
  if (m_coolDown) {
    // The block is in place before the signal goes out, so a slot that asks isActive() already
    // gets false.
    m_blocked = true;
    m_hovered = false;
    m_coolDownTimer.start(*m_coolDown);
    update();
  }
  Q_EMIT pressed();
}

void ToolsetButton::unblock() {
  m_blocked = false;
  // A pointer that stayed on the button sends no new enter event, so the hover state is read
  // afresh.
  m_hovered = underMouse();
  update();
}

void ToolsetButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    // A press begun before the change must not complete after it.
    m_down = false;
    update();
  }
}
