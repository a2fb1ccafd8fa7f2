/*
 * Paints a translucent bar behind a centred label whose text and style are bound to the language
 * and the theme, so only the background is drawn by hand.
 */
#include "features/scene/watermarks/watermark_label.h"

#include "core/themes/theme.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

WatermarkLabel::WatermarkLabel(const Localization& localization, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this)) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->addWidget(m_label);
  m_label->setAlignment(Qt::AlignCenter);
  theming::bindTextStyle(m_label, TextRole::bodyMedium);
  bindText(m_label, localization, QStringLiteral("control_center.section.access.watermark"));
  // The fill colour is read from the theme at each paint, so a theme change needs only a repaint.
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

QString WatermarkLabel::text() const {
  return m_label->text();
}

void WatermarkLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor fill = KestrovaTheme::of(this)->scheme.surface;
  // Scales the colour's own alpha instead of replacing it: an opaque surface gives 0.5, one at 0.8
  // gives 0.4.
  fill.setAlphaF(fill.alphaF() * 0.5f);
  painter.fillRect(rect(), fill);
}
