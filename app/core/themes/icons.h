#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// Icons from the Material icons font, named by their ligatures ("zoom_in", "close", …). Drawn on
// the UI thread at the size and colour asked.
class Icons {
 public:
  static QString fontFamily() { return QStringLiteral("Material Icons"); }
  static QFont font(int pixelSize);

  // Draws the icon centred in `rect`, `size` logical pixels high.
  static void paint(QPainter& painter, const QRectF& rect, const QString& name, int size,
                    const QColor& color);
  static QPixmap pixmap(const QString& name, int size, const QColor& color,
                        qreal devicePixelRatio = 1.0);
  // An icon whose normal and disabled forms are drawn in `color` and at 38 % of it.
  static QIcon icon(const QString& name, int size, const QColor& color);
};
