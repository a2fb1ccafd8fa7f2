#pragma once

#include "core/themes/color_scheme.h"

#include <QColor>
#include <QList>

#include <map>

// A main colour with its ten shades, keyed 50, 100, 200 … 900 (lighter to darker); shade 500 is
// the colour itself.
struct MaterialColor {
  QColor color;
  std::map<int, QColor> shades;

  // The shade under `key`, or the colour itself for a key that is not a shade.
  QColor shade(int key) const;
  bool operator==(const MaterialColor&) const = default;
};

// The swatch of `color`: each shade mixes the colour towards white (below 500) or black (above).
MaterialColor createMaterialColor(const QColor& color);

// A colour at `opacity` (0–1) of its own alpha.
QColor withOpacity(const QColor& color, double opacity);

// The primary shades (500) of the classic Material Design swatches, in the order the colour picker
// shows them, and a few other shades the screens name.
namespace material_swatches {
inline const QColor red{0xF4, 0x43, 0x36};
inline const QColor pink{0xE9, 0x1E, 0x63};
inline const QColor purple{0x9C, 0x27, 0xB0};
inline const QColor deepPurple{0x67, 0x3A, 0xB7};
inline const QColor indigo{0x3F, 0x51, 0xB5};
inline const QColor blue{0x21, 0x96, 0xF3};
inline const QColor lightBlue{0x03, 0xA9, 0xF4};
inline const QColor cyan{0x00, 0xBC, 0xD4};
inline const QColor teal{0x00, 0x96, 0x88};
inline const QColor green{0x4C, 0xAF, 0x50};
inline const QColor lightGreen{0x8B, 0xC3, 0x4A};
inline const QColor lime{0xCD, 0xDC, 0x39};
inline const QColor yellow{0xFF, 0xEB, 0x3B};
inline const QColor amber{0xFF, 0xC1, 0x07};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor deepOrange{0xFF, 0x57, 0x22};
inline const QColor brown{0x79, 0x55, 0x48};
inline const QColor grey{0x9E, 0x9E, 0x9E};
inline const QColor blueGrey{0x60, 0x7D, 0x8B};

inline const QColor green200{0xA5, 0xD6, 0xA7};

// The nineteen primaries in picker order.
QList<QColor> primaries();
}  // namespace material_swatches

// The colour rules of the app's own cards, toolbar buttons, scroll bars and floating panels.
struct KestrovaColors {
  bool dark = false;
  QColor mainColor;
  ColorScheme scheme;

  static KestrovaColors make(bool dark, const QColor& mainColor);

  QColor cardColor(bool selected, bool hovered) const;
  QColor buttonColor(bool active, bool hovered, bool selected) const;
  QColor buttonIconColor(bool active, bool hovered, bool selected) const;
  QColor scrollbarColor(bool active, bool dragging, bool hovered) const;
  QColor floatingPanelColor(bool highlighted) const;

  bool operator==(const KestrovaColors&) const = default;
};
