/*
 * Converts between a slider's values and handle positions and picks the values to label, with
 * degenerate() checked first so that the clamps, divisions and logarithms that follow have max
 * above min and, for log2, min above 0.
 */
#include "features/scene/controls/slider_mapping.h"

#include "features/scene/controls/slider_formatters.h"

#include <algorithm>
#include <cmath>

bool SliderMapping::degenerate() const {
  if (!std::isfinite(min) || !std::isfinite(max) || !(max > min)) return true;
  return type == SliderScaleType::log2 && !(min > 0);
}

double SliderMapping::toPosition(double value) const {
  if (degenerate() || std::isnan(value)) return 0;
  const double v = std::clamp(value, min, max);
  // The base of the logarithm cancels out: from 1 to 16, the value 4 sits at log 4 / log 16 = 0.5.
  const double p = type == SliderScaleType::linear ? (v - min) / (max - min)
                                                   : std::log(v / min) / std::log(max / min);
  return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0;
}

double SliderMapping::toValue(double position) const {
  if (degenerate()) return std::isfinite(min) ? min : 0;
  if (std::isnan(position)) return min;
  const double p = std::clamp(position, 0.0, 1.0);
  // The ends exactly, whatever the rounding in between.
  if (p == 0) return min;
  if (p == 1) return max;
  const double v =
      type == SliderScaleType::linear ? min + p * (max - min) : min * std::pow(max / min, p);
  // max - min or max / min can overflow for extreme ranges; min is then the fallback.
  return std::isfinite(v) ? std::clamp(v, min, max) : min;
}

QList<double> sliderLabelValues(int length, const SliderMapping& mapping) {
  constexpr int kLabelSpacing = 50;
  QList<double> values{mapping.min};
  // 240 pixels give n = 4 and three values between the ends; below 100 there are none.
  const int n = std::max(length, 0) / kLabelSpacing;
  if (!mapping.degenerate()) {
    for (int i = 1; i < n; ++i)
      values.append(slider_text::labelValue(mapping.toValue(double(i) / n)));
  }
  values.append(mapping.max);
  return values;
}
