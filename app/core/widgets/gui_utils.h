#pragma once

class QWidget;

// Window-width tests that screens use to choose between compact and wide layouts.
struct GUIUtils {
  static constexpr int kCompactWidth = 600;
  static constexpr int kWideAuthWidth = 800;

  // The window is narrower than 600.
  static bool isWCompact(int windowWidth) { return windowWidth < kCompactWidth; }
  static bool isWCompact(const QWidget* widget);
  // The window is wider than 800: the intro frame shows its illustration.
  static bool wideAuth(int windowWidth) { return windowWidth > kWideAuthWidth; }
  static bool wideAuth(const QWidget* widget);
};
