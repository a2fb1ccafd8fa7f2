#pragma once

#include "core/state/bloc.h"
#include "features/auth/model/form_submission_status.h"

#include <QString>

#include <optional>

class AuthCubit;
class AuthRepository;

struct SignupEvent {
  virtual ~SignupEvent() = default;
};
// Only the fields it carries change.
struct SignupDataChanged : SignupEvent {
  std::optional<QString> invitationCode;
  std::optional<QString> email;
  std::optional<QString> password1;
  std::optional<QString> password2;
  std::optional<QString> firstName;
  std::optional<QString> surname;
  std::optional<QString> middleName;
};
struct SignupSubmitted : SignupEvent {};

struct SignupState {
  QString invitationCode;
  QString email;
  QString password1;
  QString password2;
  QString firstName;
  QString surname;
  QString middleName;
  FormSubmissionStatus formStatus = InitialFormStatus{};

  // "Surname First Middle", as the account shows it.
  QString fullName() const {
    return surname + QLatin1Char(' ') + firstName + QLatin1Char(' ') + middleName;
  }
};

// The sign-up form. A submission signs up with the texts as typed (no rules apply) and, once the
// server has sent the code, moves on to its confirmation. UI thread; made with its screen.
class SignupBloc : public Bloc<SignupEvent, SignupState> {
  Q_OBJECT

 public:
  SignupBloc(AuthCubit& authCubit, AuthRepository& auth, QObject* parent = nullptr);

 private:
  QCoro::Task<void> submit();

  AuthCubit& m_authCubit;
  AuthRepository& m_auth;
};
