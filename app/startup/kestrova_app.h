#pragma once

#include "core/app_services.h"

#include <QWidget>

class AppNavigator;

// The root screen: applies the theme from the settings (again on every change), keeps the window
// at least 300 × 300, and holds the top-level navigator.
class KestrovaApp : public QWidget {
  Q_OBJECT

 public:
  explicit KestrovaApp(const AppServices& services, QWidget* parent = nullptr);

  AppNavigator* navigator() const { return m_navigator; }

 private:
  void applyTheme();

  AppServices m_services;
  AppNavigator* m_navigator;
};
