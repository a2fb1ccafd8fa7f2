#pragma once

#include <QWidget>

class QVBoxLayout;

// A panel that floats over the slides: rounded corners (radius 12), a slight shadow, an inner
// margin of 1, filled with the theme's floating-panel colour (stronger when highlighted).
class FloatingPanel : public QWidget {
  Q_OBJECT

 public:
  explicit FloatingPanel(QWidget* content = nullptr, QWidget* parent = nullptr);

  void setContent(QWidget* content);
  QWidget* content() const { return m_content; }
  bool isHighlighted() const { return m_highlighted; }
  void setHighlighted(bool highlighted);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* m_layout;
  QWidget* m_content = nullptr;
  bool m_highlighted = false;
};
