/*
 * Breaks the text into lines for a given width and paints them itself. layoutLines() is the one
 * place that wraps and cuts; heightForWidth(), isElided() and paintEvent() each call it again, so
 * that measured and painted lines agree. Nothing is cached, so a change of text, font or line
 * count has to ask for a new layout as well as a repaint.
 */
#include "core/widgets/elided_label.h"

#include "core/themes/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

ElidedLabel::ElidedLabel(const QString& text, TextRole role, QWidget* parent)
    : QWidget(parent), m_text(text), m_role(role) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  theming::bind(this, [this](const KestrovaTheme&) { applyTheme(); });
}

void ElidedLabel::applyTheme() {
  const TextStyle& style = textStyle(KestrovaTheme::of(this)->text, m_role);
  setFont(style.font);
  // The override is kept apart from the style's colour, so it survives a change of theme or role,
  // and clearing it brings the style's colour back.
  m_color = m_colorOverride.value_or(style.color);
  updateGeometry();
  update();
}

void ElidedLabel::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  updateGeometry();
  update();
}

void ElidedLabel::setMaxLines(int lines) {
  m_maxLines = std::max(1, lines);
  updateGeometry();
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  update();
}

void ElidedLabel::setTextRole(TextRole role) {
  m_role = role;
  applyTheme();
}

void ElidedLabel::setColor(std::optional<QColor> color) {
  m_colorOverride = std::move(color);
  applyTheme();
}

QList<ElidedLabel::Line> ElidedLabel::layoutLines(int width, bool* elided) const {
  QList<Line> lines;
  if (elided) *elided = false;
  if (m_text.isEmpty() || width <= 0) return lines;
  // A new-line character starts a new line (the layout breaks only at a line separator).
  const QString all = QString(m_text).replace(QLatin1Char('\n'), QChar::LineSeparator);
  const QFontMetricsF metrics(font());
  QTextLayout layout(all, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const int start = line.textStart();
    if (lines.size() + 1 == m_maxLines) {
      // The last line we may show takes the rest of the text, cut to fit.
      const QString rest = all.mid(start).simplified();
      const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
      // A line that holds all the rest keeps its inner spaces; otherwise the simplified rest is
      // shown. With one line allowed, "a", new line, "b" becomes "a b" if that fits: the layout's
      // line ended early, yet nothing is lost, so elided stays false.
      const bool cut = shown != rest || line.textLength() < all.length() - start;
      if (elided) *elided = shown != rest;
      if (!cut) {
        const QString text = all.mid(start, line.textLength()).trimmed();
        lines.append({text, metrics.horizontalAdvance(text)});
      } else {
        lines.append({shown, metrics.horizontalAdvance(shown)});
      }
      break;
    }
    const QString text = all.mid(start, line.textLength()).trimmed();
    lines.append({text, metrics.horizontalAdvance(text)});
  }
  layout.endLayout();
  return lines;
}

bool ElidedLabel::isElided() const {
  bool elided = false;
  layoutLines(width(), &elided);
  return elided;
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  const int natural = static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text)));
  const int lineHeight = static_cast<int>(std::ceil(metrics.lineSpacing()));
  return {natural, lineHeight};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetricsF metrics(font());
  const int ellipsis = static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("W…"))));
  return {std::min(ellipsis, sizeHint().width()),
          static_cast<int>(std::ceil(metrics.lineSpacing()))};
}

int ElidedLabel::heightForWidth(int width) const {
  const QFontMetricsF metrics(font());
  // An empty text still takes one line, so its row does not collapse. Three lines at a spacing of
  // 19.5 make 58.5, rounded up to 59.
  const qsizetype lines = std::max<qsizetype>(1, layoutLines(width).size());
  return static_cast<int>(std::ceil(lines * metrics.lineSpacing()));
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(isEnabled() ? m_color : withOpacity(m_color, 0.38));
  const QFontMetricsF metrics(font());
  const QList<Line> lines = layoutLines(width());
  const double total = lines.size() * metrics.lineSpacing();
  double y = 0;
  // Two lines of 20 in a height of 60 start at (60 - 40) / 2 = 10. With neither flag set they
  // start at the top.
  if (m_alignment & Qt::AlignVCenter) y = (height() - total) / 2.0;
  if (m_alignment & Qt::AlignBottom) y = height() - total;
  for (const Line& line : lines) {
    double x = 0;
    if (m_alignment & Qt::AlignHCenter) x = (width() - line.width) / 2.0;
    if (m_alignment & Qt::AlignRight) x = width() - line.width;
    // drawText() takes the baseline, so the ascent is added to the top of the line.
    painter.drawText(QPointF(x, y + metrics.ascent()), line.text);
    y += metrics.lineSpacing();
  }
}

ExpandedText::ExpandedText(const QString& text, int flex, TextRole role, QWidget* parent)
    : ElidedLabel(text, role, parent) {
  setMaxLines(2);
  // This policy replaces the base class's, so height-for-width must be switched on again. The
  // stretch is clamped because QSizePolicy takes only 0 to 255.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHorizontalStretch(std::clamp(flex, 0, 255));
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}
