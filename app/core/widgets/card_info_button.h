#pragma once

#include <QWidget>

class IconButton;

// A small information button (icon size 16) for the corner of a card: a tooltip and a press
// action, 10 from the right edge.
class CardInfoButton : public QWidget {
  Q_OBJECT

 public:
  explicit CardInfoButton(const QString& toolTip, QWidget* parent = nullptr);

  void setToolTipText(const QString& text);
  IconButton* button() const { return m_button; }

 Q_SIGNALS:
  void pressed();

 private:
  IconButton* m_button;
};
