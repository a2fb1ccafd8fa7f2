#pragma once

#include <QString>

// Texts of the scale and rotation controls. Numbers are rounded in decimal as they read (the
// shortest digits that give the double back), halves away from zero, trailing zeros kept and
// never an exponent, so 0.125 reads 0.13 and 1e21 reads in full.
namespace slider_text {

// |x| rounded to `decimals` places, with a minus only when the rounded text is not zero.
QString fixed(double x, int decimals);
// x to `digits` significant digits (1 or 2 are used); a carry to the next power of ten drops a
// decimal (0.96 to one digit reads 1).
QString significant(double x, int digits);
// The value a slider label stands for: the nearest integer from 1 up, else one significant digit.
double labelValue(double v);

}  // namespace slider_text

// How a slider writes a value: on its handle and labels (formatTip), in the tooltip beside the
// dragged handle (formatTooltip), and on a hatch-mark label (formatLabel).
class SliderFormatter {
 public:
  virtual ~SliderFormatter() = default;
  virtual QString formatTip(double x) const = 0;
  virtual QString formatTooltip(double x) const = 0;
  virtual QString formatLabel(double v) const = 0;
};

// The displayed magnification: "0.2x", "2.5x", "40x".
class ScaleSliderFormatter : public SliderFormatter {
 public:
  QString formatTip(double x) const override;
  QString formatTooltip(double x) const override;
  QString formatLabel(double v) const override;
};

// The view's angle with its sign and the "º" mark: "+0.5º", "-45º".
class RotationSliderFormatter : public SliderFormatter {
 public:
  static const QChar kDegree;

  QString formatTip(double x) const override;
  QString formatTooltip(double x) const override;
  QString formatLabel(double v) const override;
};
