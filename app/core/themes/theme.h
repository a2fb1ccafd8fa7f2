#pragma once

#include <QColor>
#include <QPalette>

// The application's colours, derived from the dark-mode switch and the main colour.
// A first palette; the full colour scheme arrives with the theming work.
struct KestrovaTheme {
  bool dark = false;
  QColor primary;
  QColor onPrimary;
  QColor surface;
  QColor onSurface;

  static KestrovaTheme make(bool dark, const QColor& mainColor);
  QPalette palette() const;
};
