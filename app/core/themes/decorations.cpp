/*
 * Paints rounded boxes with an optional fill and border, and supplies presets that differ in
 * radius and in whether they take a border.
 */
#include "core/themes/decorations.h"

#include <QPainter>
#include <QPainterPath>

void BoxDecoration::paint(QPainter& painter, const QRectF& rect) const {
  if (!fill && !border) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A border is drawn on a rectangle inset by half its width so it stays inside `rect`.
  const double inset = border ? borderWidth / 2.0 : 0.0;
  const QRectF box = rect.adjusted(inset, inset, -inset, -inset);
  // Capped at half the shorter side, so a large radius ends in a pill: radius 28 in a box 9 high
  // becomes 4.5.
  const double r = std::min({radius, box.width() / 2.0, box.height() / 2.0});
  painter.setPen(border ? QPen(*border, borderWidth) : Qt::NoPen);
  painter.setBrush(fill ? QBrush(*fill) : Qt::NoBrush);
  painter.drawRoundedRect(box, r, r);
  painter.restore();
}

// The presets list radius, fill and border in member order and leave borderWidth at its default of
// 1.
BoxDecoration Decorations::rBoxXS(std::optional<QColor> fill) {
  return {4, fill, {}};
}
BoxDecoration Decorations::rBoxS(std::optional<QColor> fill, std::optional<QColor> border) {
  return {8, fill, border};
}
BoxDecoration Decorations::rBoxM(std::optional<QColor> fill, std::optional<QColor> border) {
  return {12, fill, border};
}
BoxDecoration Decorations::rBoxL(std::optional<QColor> fill) {
  return {16, fill, {}};
}
BoxDecoration Decorations::rBoxXL(std::optional<QColor> fill, std::optional<QColor> border) {
  return {28, fill, border};
}
