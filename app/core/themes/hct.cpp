/*
 * Converts between sRGB colours and hue, chroma and tone. The forward path goes from channels to
 * linear light, to XYZ, to CAM16. The way back has no closed form, because tone is a luminance
 * while the model works in lightness J: solveInGamut bisects J until the luminance fits, and
 * Hct::from bisects chroma around it when the colour falls outside sRGB. Both directions share
 * matrices and viewing conditions that are built once, on first use.
 */
#include "core/themes/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace color_science {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 mul(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Adjugate divided by the determinant, with no check for a zero determinant; a matrix passed here
// must be invertible.
Mat3 inverse(const Mat3& m) {
  const double a = m[0][0], b = m[0][1], c = m[0][2];
  const double d = m[1][0], e = m[1][1], f = m[1][2];
  const double g = m[2][0], h = m[2][1], i = m[2][2];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return {Vec3{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
          Vec3{(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
          Vec3{(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
}

// Linear sRGB (0–1) to XYZ (white Y = 1), derived from the sRGB primaries and the D65 white so
// that the two directions agree to the last bit.
Mat3 srgbToXyzMatrix() {
  const double xr = 0.64, yr = 0.33, xg = 0.30, yg = 0.60, xb = 0.15, yb = 0.06;
  const double xw = 0.3127, yw = 0.3290;
  // Each column is one primary's XYZ at luminance 1, computed from its chromaticity as x/y, 1 and
  // (1 - x - y)/y.
  const Mat3 primaries{Vec3{xr / yr, xg / yg, xb / yb}, Vec3{1.0, 1.0, 1.0},
                       Vec3{(1 - xr - yr) / yr, (1 - xg - yg) / yg, (1 - xb - yb) / yb}};
  const Vec3 white{xw / yw, 1.0, (1 - xw - yw) / yw};
  // Finds how strongly each primary must shine for all three at full strength to add up to the
  // white; scaling the columns by it makes linear (1, 1, 1) map to that white.
  const Vec3 s = mul(inverse(primaries), white);
  Mat3 m{};
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) m[r][col] = primaries[r][col] * s[col];
  }
  return m;
}

const Mat3& toXyz() {
  // A function-local static is initialised on the first call, so fromXyz and the viewing
  // conditions can use it without depending on the order of globals.
  static const Mat3 m = srgbToXyzMatrix();
  return m;
}

const Mat3& fromXyz() {
  static const Mat3 m = inverse(toXyz());
  return m;
}

double linearized(int channel) {
  const double c = channel / 255.0;
  // Dark channels follow a straight line and the rest a power curve: channel 10 (0.039) is divided
  // by 12.92, channel 11 (0.043) already takes the power.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Takes linear light from 0 to 1 but returns the channel on the 0–255 scale, unrounded, so callers
// round it themselves.
double delinearized(double linear) {
  const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return std::clamp(c * 255.0, 0.0, 255.0);
}

// XYZ scaled so that the white has Y = 100.
Vec3 xyzOf(const QColor& color) {
  const QColor rgb = color.toRgb();
  Vec3 v = mul(toXyz(), {linearized(rgb.red()), linearized(rgb.green()), linearized(rgb.blue())});
  for (double& c : v) c *= 100.0;
  return v;
}

double signum(double x) {
  return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

double degrees(double radians) {
  double d = radians * 180.0 / std::numbers::pi;
  d = std::fmod(d, 360.0);
  // fmod keeps the sign, so negative angles are lifted by a full turn: -90 becomes 270.
  return d < 0 ? d + 360.0 : d;
}

// CAT16: XYZ to the cone-like space in which chromatic adaptation happens.
constexpr Mat3 kM16{Vec3{0.401288, 0.650173, -0.051461}, Vec3{-0.250268, 1.204414, 0.045854},
                    Vec3{-0.002079, 0.048952, 0.953127}};

// Average surround, a grey world of L* 50 as background, adapting luminance of that grey under
// 200 lux; the D65 white.
struct ViewingConditions {
  // Gain per cone channel that adapts the white.
  Vec3 dRgb;
  // Scales the cone responses to the adapting luminance.
  double fl;
  double n;
  double z;
  double nbb;
  double ncb;
  double c;
  double nc;
  // Achromatic response of the white, the reference against which J is measured.
  double aw;
  double chromaFactor;  // (1.64 − 0.29^n)^0.73

  static const ViewingConditions& standard() {
    static const ViewingConditions vc = make();
    return vc;
  }

 private:
  static ViewingConditions make() {
    ViewingConditions v{};
    const Vec3 white = mul(toXyz(), {1.0, 1.0, 1.0});
    const Vec3 whiteXyz{white[0] * 100.0, white[1] * 100.0, white[2] * 100.0};
    const double backgroundY = yFromLstar(50.0);
    // A perfect white under 200 lux has a luminance of 200/π ≈ 63.7; the L* 50 grey has Y ≈ 18.4,
    // which leaves about 11.7.
    const double adaptingLuminance = (200.0 / std::numbers::pi) * backgroundY / 100.0;
    const double f = 1.0;  // average surround
    v.c = 0.69;
    v.nc = 1.0;
    const Vec3 rgbW = mul(kM16, whiteXyz);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    // Blends between full adaptation, where the gain is 100 / rgbW, and none, where it is 1. Here
    // d comes to about 0.85.
    for (int i = 0; i < 3; ++i) v.dRgb[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4f = 1.0 - k4;
    v.fl = k4 * adaptingLuminance + 0.1 * k4f * k4f * std::cbrt(5.0 * adaptingLuminance);
    v.n = backgroundY / whiteXyz[1];
    v.z = 1.48 + std::sqrt(v.n);
    v.nbb = 0.725 / std::pow(v.n, 0.2);
    v.ncb = v.nbb;
    Vec3 rgbAw{};
    for (int i = 0; i < 3; ++i) {
      const double x = std::pow(v.fl * v.dRgb[i] * rgbW[i] / 100.0, 0.42);
      rgbAw[i] = 400.0 * x / (x + 27.13);
    }
    // Must use the same compression and weights as cam16FromXyz: its p2 is also 2r + g + 0.05b, so
    // the white gets exactly J = 100.
    v.aw = (2.0 * rgbAw[0] + rgbAw[1] + 0.05 * rgbAw[2]) * v.nbb;
    v.chromaFactor = std::pow(1.64 - std::pow(0.29, v.n), 0.73);
    return v;
  }
};

double eccentricity(double hueRadians) {
  return 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
}

// Forward model: XYZ to hue, chroma and lightness.
Cam16 cam16FromXyz(const Vec3& xyz) {
  const ViewingConditions& vc = ViewingConditions::standard();
  const Vec3 rgb = mul(kM16, xyz);
  Vec3 rgbA{};
  for (int i = 0; i < 3; ++i) {
    const double adapted = vc.dRgb[i] * rgb[i];
    // The power is taken of the magnitude and the sign put back afterwards, since a fractional
    // power of a negative number is NaN.
    const double x = std::pow(vc.fl * std::abs(adapted) / 100.0, 0.42);
    rgbA[i] = signum(adapted) * 400.0 * x / (x + 27.13);
  }
  const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
  const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
  const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
  const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
  const double hueRadians = std::atan2(b, a);
  const double achromatic = p2 * vc.nbb;
  const double j = 100.0 * std::pow(std::max(0.0, achromatic / vc.aw), vc.c * vc.z);
  const double p1 = 50000.0 / 13.0 * eccentricity(hueRadians) * vc.nc * vc.ncb;
  // The 0.305 keeps the divisor above zero for black, where a, b and u are all 0 and t becomes 0.
  const double t = p1 * std::hypot(a, b) / (u + 0.305);
  const double alpha = std::pow(t, 0.9) * vc.chromaFactor;
  Cam16 cam;
  cam.hue = degrees(hueRadians);
  cam.j = j;
  cam.chroma = alpha * std::sqrt(j / 100.0);
  return cam;
}

// Inverse model: lightness J, chroma and hue to XYZ.
Vec3 xyzFromJch(double j, double chroma, double hueDegrees) {
  const ViewingConditions& vc = ViewingConditions::standard();
  // Zero chroma or zero J gives alpha 0, hence a grey, and avoids dividing by the root of zero.
  const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
  const double t = std::pow(alpha / vc.chromaFactor, 1.0 / 0.9);
  const double hueRadians = hueDegrees * std::numbers::pi / 180.0;
  const double ac = vc.aw * std::pow(j / 100.0, 1.0 / (vc.c * vc.z));
  const double p1 = eccentricity(hueRadians) * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double p2 = ac / vc.nbb;
  const double hSin = std::sin(hueRadians);
  const double hCos = std::cos(hueRadians);
  // In the forward model t depends on u, which itself depends on a and b. Solving that equation
  // for the length of the (a, b) vector gives gamma; the hue supplies its direction.
  const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
  const double a = gamma * hCos;
  const double b = gamma * hSin;
  // Inverts the three sums p2, a and b of the forward model. With a = b = 0 each channel is p2 /
  // 3.05, matching the weights 2 + 1 + 0.05.
  const Vec3 rgbA{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                  (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                  (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
  Vec3 rgbF{};
  for (int i = 0; i < 3; ++i) {
    // Undoes 400x / (x + 27.13). A response beyond 400 has no preimage and would make the quotient
    // negative, so it is held at 0 before the fractional power.
    const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
    const double rgbC = signum(rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
    rgbF[i] = rgbC / vc.dRgb[i];
  }
  static const Mat3 m16Inverse = inverse(kM16);
  return mul(m16Inverse, rgbF);
}

QColor greyOfTone(double tone) {
  // Tone 50 has a linear value of about 0.184, which becomes channel 119.
  const double linear = yFromLstar(tone) / 100.0;
  const int c = static_cast<int>(std::lround(delinearized(linear)));
  return QColor(c, c, c);
}

// Linear sRGB (0–1) of the colour of lightness J, chroma and hue whose luminance is `y`, found by
// bisection on J (luminance grows with J at fixed hue and chroma).
Vec3 linearRgbAtLuminance(double chroma, double hue, double y) {
  double low = 0.0;
  // The search reaches past 100, the J of white. After 48 halvings the interval is about 6e-13
  // wide, far finer than an 8-bit channel.
  double high = 160.0;
  Vec3 xyz{};
  for (int i = 0; i < 48; ++i) {
    const double j = (low + high) / 2.0;
    xyz = xyzFromJch(j, chroma, hue);
    if (xyz[1] < y) {
      low = j;
    } else {
      high = j;
    }
  }
  xyz = xyzFromJch((low + high) / 2.0, chroma, hue);
  Vec3 linear = mul(fromXyz(), {xyz[0] / 100.0, xyz[1] / 100.0, xyz[2] / 100.0});
  return linear;
}

bool inGamut(const Vec3& linear) {
  // Tolerates rounding at the edges of the cube. Near black 1e-4 is 1e-4 · 12.92 · 255 ≈ 0.33 of a
  // channel step, and fromLinear clamps the overshoot away.
  constexpr double kSlack = 1e-4;
  return std::all_of(linear.begin(), linear.end(),
                     [](double c) { return c >= -kSlack && c <= 1.0 + kSlack; });
}

QColor fromLinear(const Vec3& linear) {
  return QColor(static_cast<int>(std::lround(delinearized(std::clamp(linear[0], 0.0, 1.0)))),
                static_cast<int>(std::lround(delinearized(std::clamp(linear[1], 0.0, 1.0)))),
                static_cast<int>(std::lround(delinearized(std::clamp(linear[2], 0.0, 1.0)))));
}

}  // namespace

double lstarFromY(double y) {
  const double r = y / 100.0;
  constexpr double e = 216.0 / 24389.0;
  constexpr double kappa = 24389.0 / 27.0;
  // The cube root and the straight line meet at Y ≈ 0.886, where both give L* 8; yFromLstar
  // switches at the same point.
  const double f = r > e ? std::cbrt(r) : (kappa * r + 16.0) / 116.0;
  return 116.0 * f - 16.0;
}

double yFromLstar(double lstar) {
  constexpr double kappa = 24389.0 / 27.0;
  const double ft = (lstar + 16.0) / 116.0;
  const double r = lstar > 8.0 ? ft * ft * ft : lstar / kappa;
  return r * 100.0;
}

double lstarOf(const QColor& color) {
  return lstarFromY(xyzOf(color)[1]);
}

double contrastRatioOfTones(double toneA, double toneB) {
  const double ya = yFromLstar(toneA);
  const double yb = yFromLstar(toneB);
  const double lighter = std::max(ya, yb);
  const double darker = std::min(ya, yb);
  // The 5 is WCAG's 0.05 on the 0–100 scale. Tones 0 and 100 give 105 / 5 = 21, and the order of
  // the arguments does not matter.
  return (lighter + 5.0) / (darker + 5.0);
}

Cam16 cam16FromColor(const QColor& color) {
  return cam16FromXyz(xyzOf(color));
}

bool solveInGamut(double hue, double chroma, double tone, QColor* out) {
  // On failure `out` is left untouched, which the chroma search in Hct::from relies on; a null
  // `out` only asks whether the colour fits.
  const Vec3 linear = linearRgbAtLuminance(chroma, hue, yFromLstar(tone));
  if (!inGamut(linear)) return false;
  if (out) *out = fromLinear(linear);
  return true;
}

}  // namespace color_science

using namespace color_science;

Hct Hct::fromColor(const QColor& color) {
  const Cam16 cam = cam16FromColor(color);
  Hct h;
  h.m_hue = cam.hue;
  h.m_chroma = cam.chroma;
  h.m_tone = lstarOf(color);
  h.m_color = color.toRgb();
  h.m_color.setAlpha(255);
  return h;
}

Hct Hct::from(double hue, double chroma, double tone) {
  // Any hue is wrapped into one turn, so -30 becomes 330, while tone is clamped to its range.
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360.0;
  tone = std::clamp(tone, 0.0, 100.0);
  QColor found;
  // Greys and the ends of the tone scale have no hue to speak of.
  if (chroma < 1e-4 || tone < 1e-4 || tone > 100.0 - 1e-4) {
    found = greyOfTone(tone);
  } else if (!solveInGamut(hue, chroma, tone, &found)) {
    // The most colourful sRGB colour of that hue and tone: the largest chroma still in gamut.
    double low = 0.0;
    // The requested chroma has just failed, so it bounds the search from above, and chroma 0, a
    // grey, bounds it from below.
    double high = chroma;
    // Remains the result if no candidate fits.
    found = greyOfTone(tone);
    // Stops once the chroma is known to 0.005: starting from 100 that takes 15 halvings.
    for (int i = 0; i < 24 && high - low > 0.005; ++i) {
      const double mid = (low + high) / 2.0;
      QColor candidate;
      if (solveInGamut(hue, mid, tone, &candidate)) {
        low = mid;
        // `found` moves together with `low`, so it holds the most colourful candidate that has
        // fitted so far.
        found = candidate;
      } else {
        high = mid;
      }
    }
  }
  // Measures the colour actually found, so hue(), chroma() and tone() describe the rounded and
  // possibly less colourful result, not the request.
  return fromColor(found);
}
