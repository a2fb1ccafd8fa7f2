#pragma once

#include "core/state/cubit.h"
#include "core/user/auth_credentials.h"
#include "features/auth/model/confirm_type.h"

#include <QString>

#include <variant>

class SessionCubit;

// Which screen of the login flow is shown. Plain objects: every change is a new state, so showing
// a screen again builds it afresh.
struct AuthStateLogin {};
struct AuthStateSignup {};
struct AuthStatePasswordRecovery {};
struct AuthStateConfirm {
  ConfirmType type = ConfirmType::signup;
  QString email;
};
using AuthState =
    std::variant<AuthStateLogin, AuthStateSignup, AuthStatePasswordRecovery, AuthStateConfirm>;

// The login flow's navigation. A finished login or confirmation is handed to the session holder;
// the flow stays where it was, so it shows the same screen again when the session ends. UI thread.
class AuthCubit : public Cubit<AuthState> {
  Q_OBJECT

 public:
  explicit AuthCubit(SessionCubit& session, QObject* parent = nullptr);

  void showLogin() { emitState(AuthStateLogin{}); }
  void showSignup() { emitState(AuthStateSignup{}); }
  void showPasswordRecovery() { emitState(AuthStatePasswordRecovery{}); }
  void showConfirm(QString email, ConfirmType type) {
    emitState(AuthStateConfirm{type, std::move(email)});
  }
  void launchSession(AuthCredentials credentials);

 private:
  SessionCubit& m_session;
};
