#pragma once

#include <QString>

#include <chrono>
#include <optional>

class Localization;

// Writes `value` with exactly three significant digits: trailing zeros kept (8 → "8.00"), and in
// exponent form from 1000 up (1234.5 → "1.23e+3"). A point is the decimal separator whatever the
// language.
QString threeSignificantDigits(double value);

// What a speed test measured: the tiles that arrived intact and the time their streams took.
struct ConnectionSpeedTestResults {
  int tiles = 0;
  std::chrono::microseconds elapsed{0};

  // Tiles per second, computed from the microseconds; none when no time was measured.
  std::optional<double> tilesPerSecond() const;
  // "25.0 tiles/sec" in the current language; "-" in place of the figure when there is none.
  QString toShortString(const Localization& localization) const;

  bool operator==(const ConnectionSpeedTestResults&) const = default;
};
