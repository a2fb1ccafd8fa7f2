/*
 * Derives the colours the app paints with from a single main colour: a ten-step swatch, faded
 * variants, and the state-dependent colours of cards, buttons, scroll bars and panels.
 * KestrovaColors::make generates the scheme up front; the state methods then pick a role from it
 * and often thin it through withOpacity, so they read neither dark nor mainColor.
 */
#include "core/themes/colors.h"

#include <algorithm>
#include <cmath>

QColor MaterialColor::shade(int key) const {
  const auto it = shades.find(key);
  return it == shades.end() ? color : it->second;
}

MaterialColor createMaterialColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  MaterialColor swatch;
  swatch.color = rgb;
  // The same strengths as the classic swatches: 0.05, then 0.1 steps up to 0.9.
  QList<double> strengths{0.05};
  for (int i = 1; i < 10; ++i) strengths.append(0.1 * i);
  // Positive d moves a channel towards 255, negative d towards 0. For channel 100, shade 100 has d
  // = 0.4 and gives 100 + 62 = 162; shade 900 has d = -0.4 and gives 60.
  const auto mix = [](int c, double d) {
    const long shifted = d >= 0 ? c + std::lround((255 - c) * d) : c + std::lround(c * d);
    return static_cast<int>(std::clamp<long>(shifted, 0, 255));
  };
  for (const double s : strengths) {
    const double d = 0.5 - s;
    // Multiples of 0.1 are not exact in binary, so the key is rounded rather than truncated.
    swatch.shades[static_cast<int>(std::lround(s * 1000))] =
        QColor(mix(rgb.red(), d), mix(rgb.green(), d), mix(rgb.blue(), d));
  }
  return swatch;
}

QColor withOpacity(const QColor& color, double opacity) {
  QColor c = color;
  // Opacity multiplies the existing alpha instead of replacing it: alpha 0.5 at opacity 0.4 gives
  // 0.2.
  c.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
  return c;
}

QList<QColor> material_swatches::primaries() {
  return {red,        pink, purple, deepPurple, indigo, blue,       lightBlue, cyan, teal,    green,
          lightGreen, lime, yellow, amber,      orange, deepOrange, brown,     grey, blueGrey};
}

KestrovaColors KestrovaColors::make(bool dark, const QColor& mainColor) {
  return {dark, mainColor, ColorScheme::fromSeed(mainColor, dark)};
}

QColor KestrovaColors::cardColor(bool selected, bool hovered) const {
  if (selected) {
    return hovered ? scheme.secondaryContainer : withOpacity(scheme.secondaryContainer, 0.7);
  }
  return hovered ? scheme.surfaceContainerLow : scheme.surfaceContainerLowest;
}

QColor KestrovaColors::buttonColor(bool active, bool hovered, bool selected) const {
  // Tested first, so an inactive button stays transparent even when selected.
  if (!active) return Qt::transparent;
  if (selected) return scheme.primaryContainer;
  if (hovered) return withOpacity(scheme.primaryContainer, 0.4);
  return Qt::transparent;
}

QColor KestrovaColors::buttonIconColor(bool active, bool hovered, bool selected) const {
  if (!active) return withOpacity(scheme.onSurfaceVariant, 0.3);
  if (selected) return scheme.onPrimaryContainer;
  if (hovered) return withOpacity(scheme.onPrimaryContainer, 0.8);
  return scheme.secondary;
}

QColor KestrovaColors::scrollbarColor(bool active, bool dragging, bool hovered) const {
  if (active && dragging) return scheme.secondary;
  if (active && hovered) return withOpacity(scheme.secondary, 0.7);
  if (!active && !dragging && !hovered) return scheme.secondaryContainer;
  // Reached by an idle active bar and by an inactive one that is hovered or dragged.
  return withOpacity(scheme.secondary, 0.5);
}

QColor KestrovaColors::floatingPanelColor(bool highlighted) const {
  return highlighted ? withOpacity(scheme.primary, 0.9) : withOpacity(scheme.surface, 0.7);
}
