#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// The product's mark in the top-right corner of a view, 8 px in from the edges, at half opacity:
// the logo (at most 70 × 70) and, 4 px below it, the product's web address. Stack it over the view
// at the view's size. Given an underlying widget (the empty scene's content), it shows that widget
// at its own size with the mark on top; the mark never takes the mouse, and without an underlying
// widget neither does the rest. UI thread.
class KestrovaLogoWatermark : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kInset = 8;
  static constexpr int kLogoSize = 70;
  static constexpr int kGap = 4;
  static constexpr int kAddressPixelSize = 9;
  static inline const QString kLogoPath =
      QStringLiteral(":/assets/icons/watermark/kestrova_logo.svg");

  explicit KestrovaLogoWatermark(QWidget* underlying = nullptr, QWidget* parent = nullptr);

  QWidget* underlying() const { return m_underlying; }
  // Where the mark is drawn, in this widget's coordinates.
  QRect markRect() const;
  // The logo picture has been decoded and is drawn.
  bool hasLogo() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Mark;

  void placeMark();

  QWidget* m_underlying = nullptr;
  Mark* m_mark = nullptr;
};
