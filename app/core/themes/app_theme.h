#pragma once

#include "core/themes/theme.h"

#include <QObject>

class GlobalSettings;

// Keeps the application's theme the one the settings ask for: applied at once on construction and
// again whenever the dark mode or the main colour changes, to every open window (dialogs included),
// with a short cross-fade from the old look. UI thread.
class AppTheme : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFadeMs = 200;

  explicit AppTheme(GlobalSettings& settings, QObject* parent = nullptr);

  ThemePtr current() const { return m_current; }

 private:
  void follow();

  GlobalSettings& m_settings;
  ThemePtr m_current;
};
