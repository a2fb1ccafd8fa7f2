#pragma once

#include <QColor>
#include <QFont>

// One text style: a font (family, pixel size, weight, letter spacing) and its colour.
struct TextStyle {
  QFont font;
  QColor color;

  bool operator==(const TextStyle&) const = default;
};

// The app's type scale, all in Roboto.
struct TextTheme {
  TextStyle displayLarge;
  TextStyle displayMedium;
  TextStyle displaySmall;
  TextStyle headlineLarge;
  TextStyle headlineMedium;
  TextStyle headlineSmall;
  TextStyle titleLarge;
  TextStyle titleMedium;
  TextStyle titleSmall;
  TextStyle bodyLarge;
  TextStyle bodyMedium;
  TextStyle bodySmall;
  TextStyle labelLarge;
  TextStyle labelMedium;
  TextStyle labelSmall;

  bool operator==(const TextTheme&) const = default;
};

// Names of the styles, for widgets that take a style by role.
enum class TextRole {
  displayLarge,
  displayMedium,
  displaySmall,
  headlineLarge,
  headlineMedium,
  headlineSmall,
  titleLarge,
  titleMedium,
  titleSmall,
  bodyLarge,
  bodyMedium,
  bodySmall,
  labelLarge,
  labelMedium,
  labelSmall,
};

const TextStyle& textStyle(const TextTheme& theme, TextRole role);
