/*
 * Derives a full colour scheme from one seed colour. Only the seed's hue is used: each palette
 * joins a hue to a fixed chroma, and each role takes one tone from a palette, where 0 is black and
 * 100 is white. Most roles choose between a light and a dark tone through pick.
 */
#include "core/themes/color_scheme.h"

#include "core/themes/hct.h"

// Each tone is converted once per palette and then served from the cache; primaryFixed, for
// example, reuses the tone 90 that primaryContainer took in the light scheme.
QColor TonalPalette::tone(int tone) const {
  auto it = m_cache.find(tone);
  if (it == m_cache.end())
    it = m_cache.emplace(tone, Hct::from(m_hue, m_chroma, tone).color()).first;
  return it->second;
}

ColorScheme ColorScheme::fromSeed(const QColor& seed, bool dark) {
  const Hct source = Hct::fromColor(seed);
  const double hue = source.hue();
  // Chroma of each palette: lively enough to carry the seed's character in the primary, muted in
  // the secondary, near-grey in the neutrals that fill the large surfaces.
  const TonalPalette p(hue, 36.0);
  const TonalPalette s(hue, 16.0);
  // The tertiary hue is turned by 60 degrees to set it apart from the primary: a seed hue of 120
  // gives 180.
  const TonalPalette t(hue + 60.0, 24.0);
  const TonalPalette n(hue, 6.0);
  const TonalPalette nv(hue, 8.0);
  // Independent of the seed, so errors stay red whatever main colour is chosen.
  const TonalPalette e(25.0, 84.0);

  // Tone of a role in the light scheme and in the dark one.
  const auto pick = [dark](const TonalPalette& palette, int light, int darkTone) {
    return palette.tone(dark ? darkTone : light);
  };

  ColorScheme c;
  c.dark = dark;
  // A colour and its "on" partner must stay far apart in tone for text to be legible: 40 against
  // 100 in light, 80 against 20 in dark, a gap of 60 both times. Change them as a pair.
  c.primary = pick(p, 40, 80);
  c.onPrimary = pick(p, 100, 20);
  c.primaryContainer = pick(p, 90, 30);
  c.onPrimaryContainer = pick(p, 10, 90);
  // The fixed roles bypass pick, so they are the same in both schemes.
  c.primaryFixed = p.tone(90);
  c.primaryFixedDim = p.tone(80);
  c.onPrimaryFixed = p.tone(10);
  c.onPrimaryFixedVariant = p.tone(30);
  // The tones of primary swapped, to suit inverseSurface, which is dark in the light scheme and
  // light in the dark one.
  c.inversePrimary = pick(p, 80, 40);
  c.surfaceTint = c.primary;

  c.secondary = pick(s, 40, 80);
  c.onSecondary = pick(s, 100, 20);
  c.secondaryContainer = pick(s, 90, 30);
  c.onSecondaryContainer = pick(s, 10, 90);
  c.secondaryFixed = s.tone(90);
  c.secondaryFixedDim = s.tone(80);
  c.onSecondaryFixed = s.tone(10);
  c.onSecondaryFixedVariant = s.tone(30);

  c.tertiary = pick(t, 40, 80);
  c.onTertiary = pick(t, 100, 20);
  c.tertiaryContainer = pick(t, 90, 30);
  c.onTertiaryContainer = pick(t, 10, 90);
  c.tertiaryFixed = t.tone(90);
  c.tertiaryFixedDim = t.tone(80);
  c.onTertiaryFixed = t.tone(10);
  c.onTertiaryFixedVariant = t.tone(30);

  c.error = pick(e, 40, 80);
  c.onError = pick(e, 100, 20);
  c.errorContainer = pick(e, 90, 30);
  c.onErrorContainer = pick(e, 10, 90);

  c.surface = pick(n, 98, 6);
  c.onSurface = pick(n, 10, 90);
  c.background = c.surface;
  c.onBackground = c.onSurface;
  c.surfaceVariant = pick(nv, 90, 30);
  c.onSurfaceVariant = pick(nv, 30, 80);
  c.surfaceDim = pick(n, 87, 6);
  c.surfaceBright = pick(n, 98, 24);
  // From lowest to highest the containers move away from the extreme: 100 down to 90 in light, 4
  // up to 22 in dark. Keep this order, or the layers no longer read as steps.
  c.surfaceContainerLowest = pick(n, 100, 4);
  c.surfaceContainerLow = pick(n, 96, 10);
  c.surfaceContainer = pick(n, 94, 12);
  c.surfaceContainerHigh = pick(n, 92, 17);
  c.surfaceContainerHighest = pick(n, 90, 22);
  c.inverseSurface = pick(n, 20, 90);
  c.onInverseSurface = pick(n, 95, 20);

  c.outline = pick(nv, 50, 60);
  c.outlineVariant = pick(nv, 80, 30);
  c.shadow = n.tone(0);
  c.scrim = n.tone(0);
  return c;
}
