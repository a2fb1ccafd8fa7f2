/*
 * Turns the two confirmation events into repository calls and reports the outcome as a form
 * status. Both handlers hold a failure in an exception_ptr, check after the await that the bloc
 * still exists and is open, and only then emit a state or call the auth cubit.
 */
#include "features/auth/confirm_bloc.h"

#include "core/async/errors.h"
#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/auth/form_failure.h"

ConfirmBloc::ConfirmBloc(AuthCubit& authCubit, AuthRepository& auth, QObject* parent)
    : Bloc(ConfirmState{}, parent), m_authCubit(authCubit), m_auth(auth) {
  on<ConfirmSubmitted>([this](std::shared_ptr<const ConfirmSubmitted> e) { return confirm(e); });
  on<ResendCodeRequest>([this](std::shared_ptr<const ResendCodeRequest> e) { return resend(e); });
}

QCoro::Task<void> ConfirmBloc::confirm(std::shared_ptr<const ConfirmSubmitted> event) {
  QPointer<ConfirmBloc> self(this);
  emitState(ConfirmState{FormSubmitting{}});

  std::optional<AuthCredentials> credentials;
  std::exception_ptr failure;
  try {
    QCoro::Task<AuthCredentials> confirmCode =
        m_auth.confirmCode(event->code, event->email, event->type);
    credentials = co_await confirmCode;
  } catch (...) {
    failure = std::current_exception();
  }
  // The order matters: `self` is null once the bloc is destroyed, and isClosed() would then read a
  // dead object.
  if (!self || isClosed()) co_return;
  if (!credentials) {
    emitState(ConfirmState{statusForFailure(failure)});
    co_return;
  }
  emitState(ConfirmState{SubmissionSuccess{}});
  // Moves the credentials out, so nothing after this may read them.
  m_authCubit.launchSession(std::move(*credentials));
}

// Emits no FormSubmitting, so the form keeps its earlier status while the resend is pending.
QCoro::Task<void> ConfirmBloc::resend(std::shared_ptr<const ResendCodeRequest> event) {
  QPointer<ConfirmBloc> self(this);
  std::exception_ptr failure;
  try {
    QCoro::Task<void> resendCode = m_auth.resendConfirmCode(event->email, event->type);
    co_await resendCode;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || isClosed()) co_return;
  if (!failure) {
    emitState(ConfirmState{InitialFormStatus{}});
    m_authCubit.showConfirm(event->email, event->type);
  } else if (isConnectionFailure(failure)) {
    emitState(ConfirmState{ConnectionFailed{}});
  }
  // A refusal of the server is not shown.
}
