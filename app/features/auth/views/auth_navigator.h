#pragma once

#include "core/app_services.h"

#include <QWidget>

class ConnectionMonitor;
class IntroView;
class QStackedLayout;

// The login flow: one screen inside the intro frame, built anew for every state of the flow (so
// every visit starts with empty fields), under the no-connection bar.
class AuthNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit AuthNavigator(const AppServices& services, QWidget* parent = nullptr);

  // The intro frame shown now, and the screen inside it.
  IntroView* currentPage() const { return m_page; }
  QWidget* currentScreen() const;
  ConnectionMonitor* monitor() const { return m_monitor; }

 private:
  void rebuild();

  AppServices m_services;
  QWidget* m_pages;
  QStackedLayout* m_stack;
  ConnectionMonitor* m_monitor;
  IntroView* m_page = nullptr;
};
