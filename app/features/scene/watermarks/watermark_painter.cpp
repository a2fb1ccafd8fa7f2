/*
 * Turns a text into prepared lines once and stamps them over an area at computed grid positions.
 * Changing the text or the font only marks the layout stale; the next size query or paint rebuilds
 * it. Painting therefore asks for the size first, and then reads the line data that this call has
 * brought up to date.
 */
#include "features/scene/watermarks/watermark_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <utility>

WatermarkPainter::WatermarkPainter(QString text) : m_text(std::move(text)) {
  setFont(QFont());
}

void WatermarkPainter::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  m_laidOut = false;
}

void WatermarkPainter::setFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(kPixelSize);
  font.setWeight(QFont::Bold);
  // Compared after size and weight are overridden, so a base that differs only in those keeps the
  // layout.
  if (font == m_font) return;
  m_font = font;
  m_laidOut = false;
}

QColor WatermarkPainter::color() {
  return QColor(0, 0, 0, 64);
}

void WatermarkPainter::layOut() {
  m_lines.clear();
  m_lineLefts.clear();
  const QFontMetricsF metrics(m_font);
  m_lineHeight = metrics.lineSpacing();
  // QStaticText keeps a text on one line, so each line is prepared on its own and centred here.
  double width = 0;
  QList<double> widths;
  // An empty text still splits into one empty line, so its size has the height of one line.
  for (const QString& line : m_text.split(QLatin1Char('\n'))) {
    QStaticText prepared(line);
    // Without this, Qt guesses the format, and a text that looks like markup would lose its tags.
    prepared.setTextFormat(Qt::PlainText);
    prepared.setPerformanceHint(QStaticText::AggressiveCaching);
    prepared.prepare(QTransform(), m_font);
    widths.append(prepared.size().width());
    width = std::max(width, widths.last());
    m_lines.append(prepared);
  }
  // Needs a second pass because the widest line is known only now: widths 100 and 60 give offsets
  // 0 and 20.
  for (double w : widths) m_lineLefts.append((width - w) / 2);
  m_size = QSizeF(width, m_lineHeight * m_lines.size());
  m_laidOut = true;
}

QSizeF WatermarkPainter::textSize() {
  if (!m_laidOut) layOut();
  return m_size;
}

QList<QPointF> WatermarkPainter::positions(QSizeF textSize, QSizeF areaSize) {
  QList<QPointF> out;
  if (areaSize.isEmpty()) return out;
  const double w = textSize.width();
  const double h = textSize.height();
  const double stepX = w + kColumnGap;
  const double stepY = h + kRowGap;
  int row = 0;
  // Both steps are at least the gaps, so the loops end even for a text of zero size. A 120 x 40
  // text has steps of 200 and 140: row 0 puts its copies at x = -140, 60, 260 and so on, row 1 at
  // -40, 160, 360.
  for (double y = -stepY; y < areaSize.height(); y += stepY, ++row) {
    for (double x = stepX / 2 * (row % 2) - stepX; x < areaSize.width(); x += stepX) {
      out.append(QPointF(x + w / 2, y + h / 2));
    }
  }
  return out;
}

void WatermarkPainter::paint(QPainter& painter, const QRectF& area) {
  if (m_text.isEmpty() || area.isEmpty()) return;
  const QSizeF size = textSize();
  painter.save();
  // Intersecting keeps a clip the caller has already set; replacing it could paint outside that
  // clip.
  painter.setClipRect(area, Qt::IntersectClip);
  painter.setFont(m_font);
  painter.setPen(color());
  for (const QPointF& at : positions(size, area.size())) {
    const QPointF origin = area.topLeft() + at;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
      // Static text is placed by its top-left corner, not by its baseline, so no ascent is added.
      painter.drawStaticText(origin + QPointF(m_lineLefts[i], m_lineHeight * i), m_lines[i]);
    }
  }
  painter.restore();
}
