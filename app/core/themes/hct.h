#pragma once

#include <QColor>

// A colour in hue, chroma and tone: hue and chroma as the CAM16 appearance model perceives them
// under average viewing conditions, tone as CIE L*. Tone alone decides contrast, so roles built at
// fixed tone distances keep their legibility whatever the hue; chroma is reduced as far as needed
// to keep the colour inside sRGB.
class Hct {
 public:
  static Hct fromColor(const QColor& color);
  // The sRGB colour of that hue and tone with the chroma closest to `chroma` that sRGB can show.
  static Hct from(double hue, double chroma, double tone);

  double hue() const { return m_hue; }
  double chroma() const { return m_chroma; }
  double tone() const { return m_tone; }
  QColor color() const { return m_color; }

 private:
  Hct() = default;
  double m_hue = 0;
  double m_chroma = 0;
  double m_tone = 0;
  QColor m_color;
};

namespace color_science {

// CIE L* of a relative luminance Y (0–100), and back.
double lstarFromY(double y);
double yFromLstar(double lstar);
// CIE L* of an sRGB colour.
double lstarOf(const QColor& color);
// WCAG contrast ratio of two tones (1 to 21).
double contrastRatioOfTones(double toneA, double toneB);

struct Cam16 {
  double hue = 0;     // degrees, 0 ≤ hue < 360
  double chroma = 0;  // C
  double j = 0;       // lightness J
};

Cam16 cam16FromColor(const QColor& color);

// The sRGB colour whose CAM16 hue and chroma are as asked and whose L* is `tone`, or none when
// that chroma lies outside sRGB.
bool solveInGamut(double hue, double chroma, double tone, QColor* out);

}  // namespace color_science
