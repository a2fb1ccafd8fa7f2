#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QStaticText>
#include <QString>

class QPainter;
class QRectF;

// Paints a text again and again over an area in a staggered grid: copies 80 px apart in a row,
// rows 100 px apart, every other row shifted by half a step. Black at 25 % opacity, 16 px, bold,
// lines centred. The text is laid out once per text and font, not on every paint. UI thread.
class WatermarkPainter {
 public:
  static constexpr double kColumnGap = 80;
  static constexpr double kRowGap = 100;
  static constexpr int kPixelSize = 16;

  explicit WatermarkPainter(QString text = {});

  const QString& text() const { return m_text; }
  void setText(const QString& text);
  // The family (and the rest) of `base`; size and weight are the watermark's own.
  void setFont(const QFont& base);
  const QFont& font() const { return m_font; }

  // (width, height) of the laid-out text: the widest line by all lines.
  QSizeF textSize();
  // Paints the pattern over `area`, clipped to it.
  void paint(QPainter& painter, const QRectF& area);

  // The top-left corners of the copies of a `textSize` text over an area of `areaSize` whose
  // top-left corner is the origin. Rows start one step above the top edge, so the top is covered
  // too; every copy that reaches into the area is included. None for an empty area.
  static QList<QPointF> positions(QSizeF textSize, QSizeF areaSize);
  static QColor color();

 private:
  void layOut();

  QString m_text;
  QFont m_font;
  bool m_laidOut = false;
  // One prepared text per line, with its left offset inside the text's box.
  QList<QStaticText> m_lines;
  QList<double> m_lineLefts;
  double m_lineHeight = 0;
  QSizeF m_size;
};
