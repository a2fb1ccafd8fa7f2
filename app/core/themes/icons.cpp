/*
 * Renders icons as text in the icon font. Everything goes through paint: pixmap calls it on a
 * transparent canvas, and icon collects such pixmaps for two pixel ratios and two states.
 */
#include "core/themes/icons.h"

#include "core/themes/colors.h"

#include <QPainter>

QFont Icons::font(int pixelSize) {
  QFont font(fontFamily());
  // Qt rejects pixel sizes of zero or less, so the size is raised to at least 1.
  font.setPixelSize(std::max(1, pixelSize));
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

void Icons::paint(QPainter& painter, const QRectF& rect, const QString& name, int size,
                  const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font(size));
  painter.setPen(color);
  // The ligature turns the name into one glyph as wide as it is high.
  painter.drawText(rect, Qt::AlignCenter, name);
  painter.restore();
}

QPixmap Icons::pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
  // Allocated in device pixels but painted in logical ones: size 24 at ratio 2 gives 48 × 48
  // pixels.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new pixmap has undefined content, so it is cleared before painting.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paint(painter, QRectF(0, 0, size, size), name, size, color);
  return pixmap;
}

QIcon Icons::icon(const QString& name, int size, const QColor& color) {
  QIcon icon;
  for (const qreal dpr : {1.0, 2.0}) {
    icon.addPixmap(pixmap(name, size, color, dpr), QIcon::Normal);
    icon.addPixmap(pixmap(name, size, withOpacity(color, 0.38), dpr), QIcon::Disabled);
  }
  return icon;
}
