/*
 * Lays out, paints and hit-tests a grid of round colour buttons. No positions are stored:
 * buttonRect derives each one from the current width, and painting and the mouse handlers both go
 * through it, so what is drawn and what reacts stay the same. A pick is only reported to the
 * callback; the check mark moves when setCurrent is called.
 */
#include "features/settings/color_picker.h"

#include "core/themes/colors.h"
#include "core/themes/icons.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ColorPicker::ColorPicker(QColor current, std::function<void(const QColor&)> onPick, QWidget* parent)
    : QWidget(parent),
      m_swatches(material_swatches::primaries()),
      m_current(current),
      m_onPick(std::move(onPick)) {
  // Without tracking, move events come only while a button is held, and the cursor would not
  // change on hover.
  setMouseTracking(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ColorPicker::setCurrent(const QColor& color) {
  m_current = color;
  update();
}

int ColorPicker::perRow(int width) const {
  // The last button needs no gap after it, hence the added kGap: width 280 gives 288 / 48 = 6. The
  // floor of 1 keeps the divisions by this value valid in a very narrow widget.
  return std::max(1, (width + kGap) / (kButtonSize + kGap));
}

int ColorPicker::heightForWidth(int width) const {
  const int count = static_cast<int>(m_swatches.size());
  // Rounds up, so a part-filled row counts as a row: 19 swatches at 6 per row would give 24 / 6 =
  // 4.
  const int rows = (count + perRow(width) - 1) / perRow(width);
  return rows * kButtonSize + (rows - 1) * kGap;
}

QSize ColorPicker::sizeHint() const {
  const int width = 6 * kButtonSize + 5 * kGap;
  return {width, heightForWidth(width)};
}

QSize ColorPicker::minimumSizeHint() const {
  return {kButtonSize, kButtonSize};
}

QRect ColorPicker::buttonRect(int index) const {
  const int count = static_cast<int>(m_swatches.size());
  const int columns = perRow(width());
  const int row = index / columns;
  // The last row may hold fewer buttons and is centred by its own width: one button in a width of
  // 280 starts at (280 - 40) / 2 = 120.
  const int inRow = std::min(columns, count - row * columns);
  const int rowWidth = inRow * kButtonSize + (inRow - 1) * kGap;
  const int left = (width() - rowWidth) / 2;
  return {left + (index % columns) * (kButtonSize + kGap), row * (kButtonSize + kGap), kButtonSize,
          kButtonSize};
}

int ColorPicker::indexAt(const QPoint& point) const {
  for (int i = 0; i < m_swatches.size(); ++i) {
    const QRect r = buttonRect(i);
    const QPointF d = QPointF(point) - QRectF(r).center();
    // Only the circle reacts, not the corners of its square: the squared distance may be at most
    // 1600 / 4 = 400, a radius of 20.
    if (d.x() * d.x() + d.y() * d.y() <= kButtonSize * kButtonSize / 4.0) return i;
  }
  return -1;
}

void ColorPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < m_swatches.size(); ++i) {
    const QColor& swatch = m_swatches[i];
    const QRect r = buttonRect(i);
    painter.setBrush(swatch);
    painter.drawEllipse(r);
    // rgb() leaves alpha out, so a colour that differs only in opacity still gets the mark.
    if (swatch.rgb() == m_current.rgb()) {
      // White or black, whichever reads on the swatch.
      const QColor mark = swatch.lightnessF() > 0.6 ? Qt::black : Qt::white;
      Icons::paint(painter, r, QStringLiteral("check"), 24, mark);
    }
  }
}

void ColorPicker::mouseMoveEvent(QMouseEvent* event) {
  setCursor(indexAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ColorPicker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int index = indexAt(event->position().toPoint());
  if (index < 0) return;
  const QColor picked = m_swatches[index];
  if (m_onPick) m_onPick(picked);
}
