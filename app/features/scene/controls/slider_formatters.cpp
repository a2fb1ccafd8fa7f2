/*
 * Turns numbers into the texts of the scale and rotation controls. Rounding works on the decimal
 * digits of the shortest text rather than on the binary value: decimalOf() splits a number into
 * digits and exponent, roundFixed() cuts and carries them, and fixed() and significant() settle
 * the number of places. The formatters add the sign and the unit.
 */
#include "features/scene/controls/slider_formatters.h"

#include <array>
#include <charconv>
#include <cmath>

namespace slider_text {
namespace {

struct Rounded {
  QString text;
  bool carried = false;  // the rounding reached the next power of ten
};

// Decimal digits and exponent of the shortest text of |x|: |x| = 0.d1d2d3… × 10^(exponent + 1).
struct Decimal {
  QByteArray digits;
  int exponent = 0;
};

Decimal decimalOf(double a) {
  // Zero-filled so that atoi() below finds an end after the exponent. 0.125 is written 1.25e-01
  // and gives digits 125 and exponent -1.
  std::array<char, 64> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), a, std::chars_format::scientific);
  Decimal d;
  if (ec != std::errc()) return d;
  const char* p = buffer.data();
  for (; p != end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits.append(*p);
  }
  if (p != end) d.exponent = std::atoi(p + 1);
  return d;
}

Rounded roundFixed(double x, int decimals) {
  if (!std::isfinite(x)) return {QStringLiteral("-")};
  decimals = std::max(decimals, 0);
  const bool negative = std::signbit(x);
  const double a = std::abs(x);
  QByteArray kept;  // the digits of round(|x| × 10^decimals)
  int keptCount = 0;
  bool roundUp = false;
  if (a != 0) {
    const Decimal d = decimalOf(a);
    // How many digits stay before the cut. For 0.125 to two places it is -1 + 1 + 2 = 2, so 12
    // stays and the next digit, 5, makes it 13. A negative count means the value is under a tenth
    // of the last place, so it does not round up.
    keptCount = d.exponent + 1 + decimals;
    for (int i = 0; i < keptCount; ++i) kept.append(i < d.digits.size() ? d.digits[i] : '0');
    if (keptCount >= 0 && keptCount < d.digits.size()) roundUp = d.digits[keptCount] >= '5';
  }
  if (kept.isEmpty()) kept = "0";
  const qsizetype before = kept.size();
  if (roundUp) {
    qsizetype i = kept.size() - 1;
    // Nines turn to 0 until a digit can take the carry; 9.96 to one place goes from 99 to 00,
    // gains a 1 in front and reads 10.0.
    for (; i >= 0 && kept[i] == '9'; --i) kept[i] = '0';
    if (i >= 0) {
      kept[i] = char(kept[i] + 1);
    } else {
      kept.prepend('1');
    }
  }
  // One digit more than rounding started from: 0.96 to one place became 1.0.
  const bool carried = roundUp && (keptCount <= 0 || kept.size() > before);
  // -0.001 to two places reads 0.00, without the minus.
  const bool zero = kept.count('0') == kept.size();
  while (kept.size() < decimals + 1) kept.prepend('0');
  QString text = QString::fromLatin1(kept.left(kept.size() - decimals));
  if (decimals > 0) text += QLatin1Char('.') + QString::fromLatin1(kept.right(decimals));
  if (negative && !zero) text.prepend(QLatin1Char('-'));
  return {text, carried};
}

}  // namespace

QString fixed(double x, int decimals) {
  return roundFixed(x, decimals).text;
}

QString significant(double x, int digits) {
  if (!std::isfinite(x)) return QStringLiteral("-");
  if (x == 0)
    return digits > 1 ? QStringLiteral("0.") + QString(digits - 1, QLatin1Char('0'))
                      : QStringLiteral("0");
  const int exponent = decimalOf(std::abs(x)).exponent;
  // 0.034 to one digit has exponent -2 and gets 2 places, 0.03. Whole digits are not rounded off:
  // 250 to one digit stays 250.
  const int decimals = std::max(digits - 1 - exponent, 0);
  const Rounded r = roundFixed(x, decimals);
  // 9.96 to two digits first gives 10.0; one place fewer gives 10. Starting again from x avoids
  // rounding a rounded number.
  if (r.carried && decimals > 0) return roundFixed(x, decimals - 1).text;
  return r.text;
}

double labelValue(double v) {
  if (!std::isfinite(v)) return v;
  if (std::abs(v) >= 1) return std::round(v);
  return significant(v, 1).toDouble();
}

}  // namespace slider_text

namespace {

// 1 significant digit up to 1, 2 below 10, whole numbers from there.
QString tipNumber(double x) {
  const double a = std::abs(x);
  if (a <= 1) return slider_text::significant(x, 1);
  if (a < 10) return slider_text::significant(x, 2);
  return slider_text::fixed(x, 0);
}

QString plus(double x) {
  return x > 0 ? QStringLiteral("+") : QString();
}

}  // namespace

QString ScaleSliderFormatter::formatTip(double x) const {
  return tipNumber(x) + QLatin1Char('x');
}

QString ScaleSliderFormatter::formatTooltip(double x) const {
  return slider_text::fixed(x, 2) + QLatin1Char('x');
}

QString ScaleSliderFormatter::formatLabel(double v) const {
  return slider_text::fixed(v, v >= 1 ? 0 : 1);
}

const QChar RotationSliderFormatter::kDegree = QChar(0x00BA);

QString RotationSliderFormatter::formatTip(double x) const {
  return plus(x) + tipNumber(x) + kDegree;
}

QString RotationSliderFormatter::formatTooltip(double x) const {
  return plus(x) + slider_text::fixed(x, 2) + kDegree;
}

QString RotationSliderFormatter::formatLabel(double v) const {
  // Angles may be negative, so the absolute value decides the places; the minus comes from
  // fixed().
  return plus(v) + slider_text::fixed(v, std::abs(v) >= 1 ? 0 : 1) + kDegree;
}
