#pragma once

#include "core/state/bloc.h"
#include "features/auth/model/confirm_type.h"
#include "features/auth/model/form_submission_status.h"

#include <QString>

class AuthCubit;
class AuthRepository;

struct ConfirmEvent {
  virtual ~ConfirmEvent() = default;
};
struct ConfirmSubmitted : ConfirmEvent {
  ConfirmSubmitted(ConfirmType type, QString email, QString code)
      : type(type), email(std::move(email)), code(std::move(code)) {}
  ConfirmType type;
  QString email;
  QString code;
};
struct ResendCodeRequest : ConfirmEvent {
  ResendCodeRequest(ConfirmType type, QString email) : type(type), email(std::move(email)) {}
  ConfirmType type;
  QString email;
};

struct ConfirmState {
  FormSubmissionStatus status = InitialFormStatus{};
};

// The code confirmation. A confirmed code starts the session; a resent code shows the
// confirmation screen afresh. UI thread; made with its screen.
class ConfirmBloc : public Bloc<ConfirmEvent, ConfirmState> {
  Q_OBJECT

 public:
  ConfirmBloc(AuthCubit& authCubit, AuthRepository& auth, QObject* parent = nullptr);

 private:
  QCoro::Task<void> confirm(std::shared_ptr<const ConfirmSubmitted> event);
  QCoro::Task<void> resend(std::shared_ptr<const ResendCodeRequest> event);

  AuthCubit& m_authCubit;
  AuthRepository& m_auth;
};
