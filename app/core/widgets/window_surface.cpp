/*
 * Fills a rectangle and strokes a one-pixel outline, inset by half a pixel so that it stays within
 * the edge, then restores the painter's state.
 */
#include "core/widgets/window_surface.h"

#include <QColor>
#include <QPainter>
#include <QRect>

void WindowSurface::paint(QPainter& painter, const QRect& rect, const QColor& fill,
                          const QColor& outline) {
  painter.save();
  painter.fillRect(rect, fill);
  painter.setPen(outline);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
  painter.restore();
}
