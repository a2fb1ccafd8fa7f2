#pragma once

#include <QColor>

#include <map>

// All tones of one hue at one chroma, computed on demand and kept.
class TonalPalette {
 public:
  TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}

  double hue() const { return m_hue; }
  double chroma() const { return m_chroma; }
  // The colour of that tone (0 black … 100 white).
  QColor tone(int tone) const;

 private:
  double m_hue;
  double m_chroma;
  mutable std::map<int, QColor> m_cache;
};

// The colour roles of one brightness, generated from a seed colour: a primary palette of the
// seed's hue, a calmer secondary of the same hue, a tertiary a sixth of a turn away, near-grey
// neutrals tinted by the hue, and a fixed red for errors. Each role is a tone of one palette; a
// role and its on-role are far enough apart in tone to stay legible.
struct ColorScheme {
  bool dark = false;

  QColor primary;
  QColor onPrimary;
  QColor primaryContainer;
  QColor onPrimaryContainer;
  QColor primaryFixed;
  QColor primaryFixedDim;
  QColor onPrimaryFixed;
  QColor onPrimaryFixedVariant;
  QColor inversePrimary;
  QColor surfaceTint;

  QColor secondary;
  QColor onSecondary;
  QColor secondaryContainer;
  QColor onSecondaryContainer;
  QColor secondaryFixed;
  QColor secondaryFixedDim;
  QColor onSecondaryFixed;
  QColor onSecondaryFixedVariant;

  QColor tertiary;
  QColor onTertiary;
  QColor tertiaryContainer;
  QColor onTertiaryContainer;
  QColor tertiaryFixed;
  QColor tertiaryFixedDim;
  QColor onTertiaryFixed;
  QColor onTertiaryFixedVariant;

  QColor error;
  QColor onError;
  QColor errorContainer;
  QColor onErrorContainer;

  QColor background;
  QColor onBackground;
  QColor surface;
  QColor onSurface;
  QColor surfaceVariant;
  QColor onSurfaceVariant;
  QColor surfaceDim;
  QColor surfaceBright;
  QColor surfaceContainerLowest;
  QColor surfaceContainerLow;
  QColor surfaceContainer;
  QColor surfaceContainerHigh;
  QColor surfaceContainerHighest;
  QColor inverseSurface;
  QColor onInverseSurface;

  QColor outline;
  QColor outlineVariant;
  QColor shadow;
  QColor scrim;

  // The scheme of that brightness generated from `seed` (its alpha is ignored).
  static ColorScheme fromSeed(const QColor& seed, bool dark);

  bool operator==(const ColorScheme&) const = default;
};
