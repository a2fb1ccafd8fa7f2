/*
 * Draws the sidebar's buttons and stacks them in a column of fixed width. A button keeps a hovered
 * and a selected flag, asks for a repaint when one changes, and looks its colours up in the theme
 * while painting. The column swaps all its buttons at once; which one is selected is left to the
 * caller.
 */
#include "features/main_view/sidebar.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/delayed_tool_tip.h"
#include "features/main_view/sidebar_settings.h"

#include <QEnterEvent>
#include <QPainter>
#include <QVBoxLayout>

SidebarButton::SidebarButton(const QString& icon, QWidget* parent)
    : QAbstractButton(parent),
      m_icon(icon),
      m_toolTip(
          new DelayedToolTip(this, static_cast<int>(SidebarSettings::kTooltipDelay.count()))) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  // No colour is stored here: a theme change only asks for a repaint, and paintEvent reads the new
  // scheme.
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

QSize SidebarButton::sizeHint() const {
  // 25 + 2 * 10 gives a height of 45, equal to kMarkHeight, so the selection mark fills the
  // button's whole height.
  const int side = SidebarSettings::kIconSize + 2 * SidebarSettings::kButtonPadding;
  return {SidebarSettings::kBarWidth, side};
}

void SidebarButton::setSelected(bool selected) {
  if (m_selected == selected) return;
  m_selected = selected;
  update();
}

void SidebarButton::setLabel(const QString& label) {
  m_toolTip->setText(label);
}
QString SidebarButton::label() const {
  return m_toolTip->text();
}
int SidebarButton::toolTipDelay() const {
  return m_toolTip->delay();
}

void SidebarButton::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SidebarButton::leaveEvent(QEvent* event) {
  m_hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void SidebarButton::paintEvent(QPaintEvent*) {
  const auto theme = KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = (m_hovered || m_selected) ? theme->scheme.primary : theme->scheme.secondary;
  if (m_selected) {
    const double top = (height() - SidebarSettings::kMarkHeight) / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme->scheme.primary);
    painter.drawRoundedRect(
        QRectF(0, top, SidebarSettings::kMarkWidth, SidebarSettings::kMarkHeight), 2, 2);
  }
  Icons::paint(painter, QRectF(rect()), m_icon, SidebarSettings::kIconSize, color);
}

SidebarBar::SidebarBar(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
  setFixedWidth(SidebarSettings::kBarWidth);
  m_layout->setContentsMargins(0, 4, 0, 4);
  m_layout->setSpacing(0);
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

void SidebarBar::setButtons(QList<SidebarButton*> tabs, QList<SidebarButton*> quick) {
  // The old buttons vanish at once but are deleted from the event loop, so one whose click led
  // here can still finish its handler. The new lists must not contain an old button, as it would
  // be deleted with the rest. Deleting the layout's items, the stretch among them, does not delete
  // the widgets.
  for (SidebarButton* button : m_tabs + m_quick) {
    button->hide();
    button->deleteLater();
  }
  while (QLayoutItem* item = m_layout->takeAt(0)) delete item;
  m_tabs = std::move(tabs);
  m_quick = std::move(quick);
  for (SidebarButton* button : m_tabs) m_layout->addWidget(button);
  // The stretch takes up the spare height and so pushes the quick buttons to the bottom.
  m_layout->addStretch(1);
  for (SidebarButton* button : m_quick) m_layout->addWidget(button);
}

void SidebarBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), KestrovaTheme::of(this)->scheme.surfaceContainer);
}
