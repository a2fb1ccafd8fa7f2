/*
 * Lays a stretch before one icon button, so that the button stays at the right end however wide
 * the widget grows, and passes the button's clicks on as its own pressed signal.
 */
#include "core/widgets/card_info_button.h"

#include "core/widgets/icon_button.h"

#include <QHBoxLayout>

CardInfoButton::CardInfoButton(const QString& toolTip, QWidget* parent)
    : QWidget(parent), m_button(new IconButton(QStringLiteral("info_outline"), 16, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 10, 0);
  layout->addStretch(1);
  layout->addWidget(m_button);
  m_button->setToolTipText(toolTip);
  connect(m_button, &IconButton::clicked, this, &CardInfoButton::pressed);
}

void CardInfoButton::setToolTipText(const QString& text) {
  m_button->setToolTipText(text);
}
