#pragma once

#include <QWidget>

// Shows its child at 70 % opacity, optionally on the surface colour, and lets no pointer input
// reach it.
class Inactive : public QWidget {
  Q_OBJECT

 public:
  explicit Inactive(QWidget* child, bool onSurface = false, QWidget* parent = nullptr);

  QWidget* child() const { return m_child; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* m_child;
  bool m_onSurface;
};
