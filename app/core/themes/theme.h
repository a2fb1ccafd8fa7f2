#pragma once

#include "core/themes/color_scheme.h"
#include "core/themes/colors.h"
#include "core/themes/text_theme.h"

#include <QColor>
#include <QEvent>
#include <QMarginsF>
#include <QPalette>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// How a button is drawn: its smallest size, inner margin, corner radius, and (when set) a fill and
// a border.
struct ButtonStyle {
  QSize minimumSize;
  QMarginsF padding;
  double radius = 0;
  std::optional<QColor> background;
  std::optional<QColor> borderColor;
  double borderWidth = 0;

  bool operator==(const ButtonStyle&) const = default;
};

// The style of the large mode cards: a selected card sits on the selected background inside a
// border in the selected border colour.
struct BigOutlinedButton {
  QColor selectedBackground;
  QColor selectedBorderColor;

  static BigOutlinedButton fromScheme(const ColorScheme& scheme);
  ButtonStyle style(bool selected) const;

  bool operator==(const BigOutlinedButton&) const = default;
};

// Tooltips: a translucent surface with round corners, text in the small body style.
struct TooltipTheme {
  QColor background;
  double radius = 20;
  TextStyle text;

  bool operator==(const TooltipTheme&) const = default;
};

// The app's theme, made from the dark-mode switch and the main colour. Views take every colour and
// text style from here; the Qt palette and the app's style are derived from it.
struct KestrovaTheme {
  bool dark = false;
  QColor mainColor;
  MaterialColor swatch;
  ColorScheme scheme;
  TextTheme text;
  int iconSize = 30;
  QColor iconColor;
  // Outlined, raised and text buttons.
  QSize buttonMinimumSize{120, 40};
  double buttonRadius = 30;
  TooltipTheme tooltip;
  KestrovaColors colors;
  BigOutlinedButton bigOutlinedButton;

  static KestrovaTheme make(bool dark, const QColor& mainColor);

  // The palette that plain Qt widgets paint with, in the active, inactive and disabled groups.
  QPalette palette() const;
  // The application's default font: the medium body style.
  QFont font() const;

  // The theme that applies to `widget`: the nearest one set on it or an ancestor, else the
  // application's, else the light theme of the default main colour.
  static std::shared_ptr<const KestrovaTheme> of(const QWidget* widget);

  bool operator==(const KestrovaTheme&) const = default;
};

using ThemePtr = std::shared_ptr<const KestrovaTheme>;

struct ThemeCreator {
  static KestrovaTheme mainTheme(bool dark, const QColor& mainColor);
};

// Applying and following the theme. All on the UI thread.
namespace theming {

// The event every widget receives when the theme that applies to it changes.
QEvent::Type themeChangeEventType();

// Makes `theme` the application's: its palette and font for every widget, the app's style, and a
// theme-change event to every widget of every open window (dialogs included), so all of them
// repaint and re-style at once.
void applyToApplication(ThemePtr theme);

// Gives `root` and its descendants their own theme (previews and tests), leaving the rest of the
// application as it is.
void applyToWidget(QWidget* root, ThemePtr theme);

// Runs `apply` with the widget's theme now and whenever it changes (a new application or subtree
// theme, or the widget moved under another parent). `apply` runs on the UI thread, as long as
// `widget` lives.
void bind(QWidget* widget, std::function<void(const KestrovaTheme&)> apply);

// Sets the widget's font and text colour from a style of the theme, now and on every change.
void bindTextStyle(QWidget* widget, TextRole role);

}  // namespace theming
