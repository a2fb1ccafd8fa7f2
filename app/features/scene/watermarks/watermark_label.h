#pragma once

#include <QWidget>

class Localization;
class QLabel;

// The bar on the preview card of a dataset whose access carries a watermark: full width, 40 px
// high, the access notice centred on the surface colour at half opacity. UI thread.
class WatermarkLabel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 40;
  static constexpr int kPadding = 8;

  explicit WatermarkLabel(const Localization& localization, QWidget* parent = nullptr);

  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* m_label;
};
