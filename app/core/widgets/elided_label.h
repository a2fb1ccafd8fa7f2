#pragma once

#include "core/themes/text_theme.h"

#include <QColor>
#include <QWidget>

#include <optional>

// Text in a style of the theme, wrapped to at most `maxLines` lines; what does not fit ends in an
// ellipsis. Follows theme changes.
class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = {}, TextRole role = TextRole::bodyLarge,
                       QWidget* parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString& text);
  int maxLines() const { return m_maxLines; }
  void setMaxLines(int lines);
  void setAlignment(Qt::Alignment alignment);
  TextRole textRole() const { return m_role; }
  void setTextRole(TextRole role);
  // A colour instead of the style's own.
  void setColor(std::optional<QColor> color);
  QColor color() const { return m_color; }

  // Whether the text, laid out at the current width, had to be cut.
  bool isElided() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Line {
    QString text;
    double width = 0;
  };
  QList<Line> layoutLines(int width, bool* elided = nullptr) const;
  void applyTheme();

  QString m_text;
  TextRole m_role;
  int m_maxLines = 1;
  Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
  std::optional<QColor> m_colorOverride;
  QColor m_color;
};

// A text that takes its share (`flex`) of a row's free space: the large body style unless told
// otherwise, at most two lines, cut with an ellipsis.
class ExpandedText : public ElidedLabel {
  Q_OBJECT

 public:
  explicit ExpandedText(const QString& text, int flex = 1, TextRole role = TextRole::bodyLarge,
                        QWidget* parent = nullptr);
};
