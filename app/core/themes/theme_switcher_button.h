#pragma once

#include <QAbstractButton>

class GlobalSettings;
struct KestrovaTheme;

// The theme the settings ask for: dark mode and main colour.
KestrovaTheme mainTheme(const GlobalSettings& settings);

// A small round button showing a sun while the dark theme is on and a moon otherwise; pressing it
// switches the dark mode.
class ThemeSwitcherButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ThemeSwitcherButton(GlobalSettings& settings, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {40, 40}; }
  // The icon's ligature name for the current setting.
  QString iconName() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GlobalSettings& m_settings;
};
