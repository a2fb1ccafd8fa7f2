#pragma once

#include "features/session/session_services.h"
#include "core/app_services.h"

#include <QWidget>

class QStackedLayout;

// The session's content: exactly one of a waiting indicator, the modes selector page, the main
// view (under the no-connection bar), or the control center, following the content navigation.
class AppContentNavigator : public QWidget {
  Q_OBJECT

 public:
  AppContentNavigator(const AppServices& app, const SessionServices& session,
                      QWidget* parent = nullptr);

  QWidget* currentContent() const { return m_content; }

 private:
  void rebuild();

  AppServices m_app;
  SessionServices m_session;
  QStackedLayout* m_stack;
  QWidget* m_content = nullptr;
};
