#pragma once

#include "core/state/bloc.h"
#include "features/auth/model/form_submission_status.h"

#include <QString>

#include <optional>

class AuthCubit;
class AuthRepository;

struct PasswordRecoveryEvent {
  virtual ~PasswordRecoveryEvent() = default;
};
// Only the fields it carries change.
struct PasswordRecoveryDataChanged : PasswordRecoveryEvent {
  std::optional<QString> email;
  std::optional<QString> password1;
  std::optional<QString> password2;
};
struct PasswordRecoverySubmitted : PasswordRecoveryEvent {};

struct PasswordRecoveryState {
  QString email;
  QString password1;
  QString password2;
  FormSubmissionStatus formStatus = InitialFormStatus{};
};

// The password recovery form. A submission asks for a recovery with the new password, which the
// server applies once the code from the e-mail is confirmed. UI thread; made with its screen.
class PasswordRecoveryBloc : public Bloc<PasswordRecoveryEvent, PasswordRecoveryState> {
  Q_OBJECT

 public:
  PasswordRecoveryBloc(AuthCubit& authCubit, AuthRepository& auth, QObject* parent = nullptr);

 private:
  QCoro::Task<void> submit();

  AuthCubit& m_authCubit;
  AuthRepository& m_auth;
};
