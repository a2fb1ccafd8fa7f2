#pragma once

#include "core/app_services.h"
#include "core/user/auth_credentials.h"

#include <QWidget>

#include <memory>

struct AnnotationKeep;
class ContentNavigationCubit;
class SessionScope;
class AppContentNavigator;
class SessionInternalStateful;
class SessionView;

// The screens of one logged-in session: makes the session's content navigation around the
// session view. Built for one session identity; a new identity builds a new one.
class AuthenticatedView : public QWidget {
  Q_OBJECT

 public:
  // `keep` (may be null) holds the annotations that outlive one session of a user.
  AuthenticatedView(const AppServices& app, AuthCredentials credentials, QWidget* parent = nullptr,
                    AnnotationKeep* keep = nullptr);
  ~AuthenticatedView() override;

  const AuthCredentials& credentials() const { return m_credentials; }
  ContentNavigationCubit& contentNavigation() const { return *m_navigation; }

  // Closes the session's holders at once, the screens staying until the view is deleted: the
  // session navigator does this before it makes the next session.
  void closeSession();

 private:
  AuthCredentials m_credentials;
  std::unique_ptr<ContentNavigationCubit> m_navigation;
  SessionView* m_sessionView;
};

// Hands the session's credentials to the tile processor and shows the session's services.
class SessionView : public QWidget {
  Q_OBJECT

 public:
  SessionView(const AppServices& app, const AuthCredentials& credentials,
              ContentNavigationCubit& navigation, QWidget* parent = nullptr,
              AnnotationKeep* keep = nullptr);

  void closeSession();

 private:
  SessionInternalStateful* m_stateful;
};

// Makes the session's services when it is first shown and owns them; its content is the
// session's content navigator. Destroying it closes every holder it made, after the screens that
// show them are gone.
class SessionInternalStateful : public QWidget {
  Q_OBJECT

 public:
  SessionInternalStateful(const AppServices& app, const AuthCredentials& credentials,
                          ContentNavigationCubit& navigation, QWidget* parent = nullptr,
                          AnnotationKeep* keep = nullptr);
  ~SessionInternalStateful() override;

  const SessionScope& scope() const { return *m_scope; }
  AppContentNavigator* contentNavigator() const { return m_content; }
  void closeSession();

 private:
  std::unique_ptr<SessionScope> m_scope;
  AppContentNavigator* m_content;
};
