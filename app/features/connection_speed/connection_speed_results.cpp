/*
 * Turns a tile count and a time in microseconds into a rate and then into text; a rate that is
 * missing or not finite becomes "-", and the unit is written either way.
 */
#include "features/connection_speed/connection_speed_results.h"

#include "translations/localization.h"

#include <cmath>

QString threeSignificantDigits(double value) {
  if (!std::isfinite(value)) return QStringLiteral("-");
  // The exponent after rounding to three digits: 999.5 rounds up to 1.00e+03.
  const QString scientific = QString::number(value, 'e', 2);
  const qsizetype e = scientific.indexOf(QLatin1Char('e'));
  const int exponent = scientific.mid(e + 1).toInt();
  if (exponent >= 3 || exponent < -6) {
    return scientific.left(e) + QLatin1Char('e') +
           (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QString::number(std::abs(exponent));
  }
  // 25 is "2.50e+01", so its exponent 1 leaves 2 - 1 = 1 decimal: "25.0". The exponent is at most
  // 2 here, which keeps the precision from going below 0.
  return QString::number(value, 'f', 2 - exponent);
}

std::optional<double> ConnectionSpeedTestResults::tilesPerSecond() const {
  if (elapsed.count() <= 0) return std::nullopt;
  return double(tiles) * 1e6 / double(elapsed.count());
}

QString ConnectionSpeedTestResults::toShortString(const Localization& localization) const {
  const std::optional<double> rate = tilesPerSecond();
  const QString figure = rate ? threeSignificantDigits(*rate) : QStringLiteral("-");
  return figure + QLatin1Char(' ') + localization.tr(QStringLiteral("tile.tiles")) +
         QLatin1Char('/') + localization.tr(QStringLiteral("sec"));
}
