#pragma once

#include "core/app_services.h"

#include <QWidget>

class QStackedLayout;

// The top-level navigator: one page, chosen from the version check's state — the waiting screen,
// the error screen, the update notice, or the session navigator.
class AppNavigator : public QWidget {
  Q_OBJECT

 public:
  AppNavigator(const AppServices& services, QWidget* parent = nullptr);

  QWidget* currentPage() const { return m_page; }
  // `screen` inside a connection monitor listening to the bus.
  QWidget* wrapWithConnectionMonitor(QWidget* screen);

 private:
  void rebuild();

  AppServices m_services;
  QStackedLayout* m_stack;
  QWidget* m_page = nullptr;
};
