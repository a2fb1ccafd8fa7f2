#pragma once

#include "core/state/bloc.h"
#include "features/auth/model/form_submission_status.h"

#include <QString>

#include <chrono>
#include <optional>

class AuthCubit;
class AuthRepository;

struct LoginEvent {
  virtual ~LoginEvent() = default;
};
// Only the fields it carries change.
struct LoginDataChanged : LoginEvent {
  LoginDataChanged(std::optional<QString> email, std::optional<QString> password)
      : email(std::move(email)), password(std::move(password)) {}
  std::optional<QString> email;
  std::optional<QString> password;
};
struct LoginSubmitted : LoginEvent {};

struct LoginState {
  QString email;
  QString password;
  FormSubmissionStatus formStatus = InitialFormStatus{};
};

// The login form. A submission logs in with the form's texts, allowing 3 s for the whole call on
// top of the repository's own limits, and hands the credentials to the session. Keeping the token
// in the keychain is not part of the call, so a login the server accepted is never turned into a
// failure here. UI thread; made with its screen and closed with it.
class LoginBloc : public Bloc<LoginEvent, LoginState> {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLoginLimit{3000};

  LoginBloc(AuthCubit& authCubit, AuthRepository& auth, QObject* parent = nullptr);

 private:
  QCoro::Task<void> submit();

  AuthCubit& m_authCubit;
  AuthRepository& m_auth;
};
