#pragma once

#include <QColor>
#include <QWidget>

// A slider's handle, or a value shown on its own: a 28 × 28 rounded box with 2 pixels of inner
// margin, in the primary-container colour (transparent when plain), holding its text on one line
// in a font shrunk as needed down to 9 points. A text that does not fit even then widens the box.
class SliderTip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 28;

  explicit SliderTip(bool plain, QWidget* parent = nullptr);

  bool isPlain() const { return m_plain; }
  QString text() const { return m_text; }
  void setText(const QString& text);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont fittedFont() const;

  bool m_plain;
  QString m_text;
  QColor m_fill;
  QColor m_onFill;
};
