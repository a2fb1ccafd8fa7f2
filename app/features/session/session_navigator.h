#pragma once

#include "core/app_services.h"

#include <QWidget>

#include <memory>

#include <optional>

struct AnnotationKeep;
class QStackedLayout;

// Shown while the automatic login has not answered: the intro frame with a progress indicator.
class AppLoadingView : public QWidget {
  Q_OBJECT

 public:
  explicit AppLoadingView(const AppServices& services, QWidget* parent = nullptr);
};

// One page chosen by the session's state: the logged-in screens for a session (built anew for
// every new session identity), the login flow without one, the waiting screen before the first
// automatic login has answered.
class SessionNavigator : public QWidget {
  Q_OBJECT

 public:
  // Without a session holder (a screen test of the top navigator) it shows the waiting screen.
  explicit SessionNavigator(const AppServices& services, QWidget* parent = nullptr);
  ~SessionNavigator() override;

  QWidget* currentPage() const { return m_page; }

 private:
  void rebuild();

  AppServices m_services;
  QStackedLayout* m_stack;
  QWidget* m_page = nullptr;
  // The user's annotations, kept while the same user logs in again.
  std::unique_ptr<AnnotationKeep> m_keep;
  // What the page shows: "loading", "auth", or the session identity.
  std::optional<QString> m_shown;
};
