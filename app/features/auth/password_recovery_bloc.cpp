/*
 * Gathers the form's fields in the state and sends the email and first password as a recovery
 * request. Success leads to the confirmation screen and not to a session, since the request
 * returns no credentials.
 */
#include "features/auth/password_recovery_bloc.h"

#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/auth/form_failure.h"

PasswordRecoveryBloc::PasswordRecoveryBloc(AuthCubit& authCubit, AuthRepository& auth,
                                           QObject* parent)
    : Bloc(PasswordRecoveryState{}, parent), m_authCubit(authCubit), m_auth(auth) {
  on<PasswordRecoveryDataChanged>([this](std::shared_ptr<const PasswordRecoveryDataChanged> e) {
    PasswordRecoveryState next = state();
    if (e->email) next.email = *e->email;
    if (e->password1) next.password1 = *e->password1;
    if (e->password2) next.password2 = *e->password2;
    emitState(std::move(next));
  });
  on<PasswordRecoverySubmitted>(
      [this](std::shared_ptr<const PasswordRecoverySubmitted>) { return submit(); });
}

QCoro::Task<void> PasswordRecoveryBloc::submit() {
  QPointer<PasswordRecoveryBloc> self(this);
  // This copy fixes what is sent; later edits change only the bloc's state.
  PasswordRecoveryState submitting = state();
  submitting.formStatus = FormSubmitting{};
  emitState(submitting);

  std::exception_ptr failure;
  try {
    QCoro::Task<void> recover = m_auth.recoverPassword(submitting.email, submitting.password1);
    co_await recover;
  } catch (...) {
    failure = std::current_exception();
  }
  // A screen closed during the request ends here, so it neither emits a status nor moves the flow
  // on to the confirmation.
  if (!self || isClosed()) co_return;
  PasswordRecoveryState next = state();
  next.formStatus = failure ? statusForFailure(failure) : FormSubmissionStatus(SubmissionSuccess{});
  emitState(std::move(next));
  // Takes the email that was submitted, which may differ from the one now in the form.
  if (!failure) m_authCubit.showConfirm(submitting.email, ConfirmType::passwordRecovery);
}
