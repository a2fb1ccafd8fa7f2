#pragma once

#include <QProxyStyle>

// The app's look for plain Qt widgets, on top of the Fusion style: pill-shaped buttons at least
// 120 × 40 (filled in the primary colour; `buttonVariant` "outlined" or a flat button for the
// outlined and text kinds), rounded tooltips, menus and check boxes in the theme's colours, and
// slim scroll bars coloured by the app's scroll-bar rule. Colours come from the theme of the widget
// being drawn.
class KestrovaStyle : public QProxyStyle {
  Q_OBJECT

 public:
  KestrovaStyle();

  // Button kinds, set as the dynamic property "buttonVariant" of a QPushButton.
  static constexpr char kVariantProperty[] = "buttonVariant";
  static constexpr char kOutlined[] = "outlined";
  static constexpr char kText[] = "text";

  void polish(QWidget* widget) override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl subControl, const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
};
