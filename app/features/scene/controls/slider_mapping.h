#pragma once

#include "core/global_settings/setting_enums.h"

#include <QList>

// Between a slider's values [min, max] and its handle positions [0, 1]: linear, or even steps of
// the ratio (log2, where the middle is the geometric mean). A range that cannot be divided — max
// not above min, a log2 range starting at 0, anything not finite — is degenerate: every position
// then reads min and every value sits at 0, so nothing non-finite ever comes out. Values and
// positions past the ends are held at the ends.
struct SliderMapping {
  SliderScaleType type = SliderScaleType::linear;
  double min = 0;
  double max = 1;

  bool degenerate() const;
  double toPosition(double value) const;
  double toValue(double position) const;
};

// The values of a slider's hatch-mark labels for a slider `length` pixels long: one every 50
// pixels, rounded to read well, between min and max themselves. A slider too short for one step
// has the two end labels only.
QList<double> sliderLabelValues(int length, const SliderMapping& mapping);
