/*
 * Draws a short text in a small box. fittedFont() picks the size for the current text, and both
 * sizeHint() and paintEvent() call it, so the box is measured with the font it is painted in.
 * setText() resizes the widget when that measure changes, and the theme callback sets the two
 * colours.
 */
#include "features/scene/controls/slider_tip.h"

#include "core/themes/theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
constexpr int kMargin = 2;
constexpr double kLargestPoints = 12;
constexpr double kSmallestPoints = 9;
}  // namespace

SliderTip::SliderTip(bool plain, QWidget* parent) : QWidget(parent), m_plain(plain) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_fill = m_plain ? QColor(Qt::transparent) : theme.scheme.primaryContainer;
    m_onFill = m_plain ? theme.scheme.onSurface : theme.scheme.onPrimaryContainer;
    update();
  });
  resize(sizeHint());
}

void SliderTip::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  const QSize size = sizeHint();
  // The size policy is fixed, so a layout has to be told of the new width through
  // updateGeometry().
  if (size != this->size()) {
    resize(size);
    updateGeometry();
  }
  update();
}

QFont SliderTip::fittedFont() const {
  QFont f = font();
  // 28 - 4 = 24 pixels are left for the text. Half-point steps are exact in binary, so the loop
  // does try 9 itself.
  const double room = kSize - 2 * kMargin;
  for (double points = kLargestPoints; points >= kSmallestPoints; points -= 0.5) {
    f.setPointSizeF(points);
    if (QFontMetricsF(f).horizontalAdvance(m_text) <= room) return f;
  }
  f.setPointSizeF(kSmallestPoints);
  return f;
}

QSize SliderTip::sizeHint() const {
  const double width = QFontMetricsF(fittedFont()).horizontalAdvance(m_text) + 2 * kMargin;
  // Rounded up so that the text keeps its margin: 30.2 + 4 = 34.2 makes a box 35 wide.
  return {std::max(kSize, int(std::ceil(width))), kSize};
}

void SliderTip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (m_fill.alpha() > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  painter.setPen(m_onFill);
  painter.setFont(fittedFont());
  painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), Qt::AlignCenter, m_text);
}
