#pragma once

#include <QWidget>

class Localization;
class SessionCubit;

// Shown while the automatic login has not answered.
class AppLoadingView : public QWidget {
  Q_OBJECT
 public:
  explicit AppLoadingView(QWidget* parent = nullptr);
};

// Shows the login flow or the logged-in main view, from the session's state.
class SessionNavigator : public QWidget {
  Q_OBJECT
 public:
  SessionNavigator(SessionCubit& session, QWidget* parent = nullptr);

 private:
  SessionCubit& m_session;
};
