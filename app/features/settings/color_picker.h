#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

// The swatch picker: one round button 40 × 40 per classic Material Design swatch, 8 apart, in
// rows centred in the space. The swatch equal to the current colour carries a check mark; pressing
// a button runs the action with that swatch.
class ColorPicker : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kButtonSize = 40;
  static constexpr int kGap = 8;

  ColorPicker(QColor current, std::function<void(const QColor&)> onPick, QWidget* parent = nullptr);

  const QList<QColor>& swatches() const { return m_swatches; }
  QColor current() const { return m_current; }
  void setCurrent(const QColor& color);
  // Where the button of swatch `index` is drawn.
  QRect buttonRect(int index) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int perRow(int width) const;
  int indexAt(const QPoint& point) const;

  QList<QColor> m_swatches;
  QColor m_current;
  std::function<void(const QColor&)> m_onPick;
};
