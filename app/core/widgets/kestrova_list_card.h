#pragma once

#include "core/themes/text_theme.h"

#include <QWidget>

class DelayedToolTip;
class ElidedLabel;
class QHBoxLayout;
class QVBoxLayout;

// A hoverable card for lists: a rounded box (radius 8) in the card colour of the theme (selected
// and hovered change it), optionally bordered, holding a leading element, a title above a
// subtitle, and a trailing element — or a content of the caller's own instead. A tap anywhere on
// it emits tapped(); entering and leaving emit pointerEntered() and pointerExited().
class KestrovaListCard : public QWidget {
  Q_OBJECT

 public:
  explicit KestrovaListCard(QWidget* parent = nullptr);

  // Replaces the standard row (leading, texts, trailing) with `content`.
  void setContent(QWidget* content);
  // Title in the medium title style, subtitle in the small body style; each at most two lines.
  void setTitle(const QString& title);
  void setTitleWidget(QWidget* title);
  void setSubtitle(const QString& subtitle);
  void setSubtitleWidget(QWidget* subtitle);
  QString title() const;
  QString subtitle() const;
  void setLeading(QWidget* leading);
  void setTrailing(QWidget* trailing);
  // Shown after the pointer rests on the card for 500 ms.
  void setToolTipText(const QString& text);

  // Inner margin (default 6), gap between the side elements and the texts (10), outer margin (2).
  void setInnerMargin(int margin);
  void setGap(int gap);
  void setOuterMargin(int margin);

  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  bool isBordered() const { return m_bordered; }
  void setBordered(bool bordered);
  bool isHovered() const { return m_hovered; }

  // The fill the card is painted with now.
  QColor fillColor() const;

 Q_SIGNALS:
  void tapped();
  void pointerEntered();
  void pointerExited();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void connectNotify(const QMetaMethod& signal) override;

 private:
  void updateMargins();
  void placeText(QWidget*& slot, QWidget* widget, int index);
  ElidedLabel* textLabel(QWidget*& slot, int index, TextRole role);

  QVBoxLayout* m_outer;
  QWidget* m_row;
  QHBoxLayout* m_rowLayout;
  QVBoxLayout* m_texts;
  QWidget* m_content = nullptr;
  QWidget* m_leading = nullptr;
  QWidget* m_trailing = nullptr;
  QWidget* m_title = nullptr;
  QWidget* m_subtitle = nullptr;
  DelayedToolTip* m_toolTip = nullptr;
  int m_innerMargin = 6;
  int m_gap = 10;
  int m_outerMargin = 2;
  bool m_selected = false;
  bool m_bordered = false;
  bool m_hovered = false;
  bool m_pressed = false;
};
