/*
 * Merges partial edits into the sign-up form's state and submits it as one request. An accepted
 * sign-up opens the confirmation screen for the submitted email; a failed one stays on the form
 * with a status that tells a lost connection from a refusal.
 */
#include "features/auth/signup_bloc.h"

#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/auth/form_failure.h"

SignupBloc::SignupBloc(AuthCubit& authCubit, AuthRepository& auth, QObject* parent)
    : Bloc(SignupState{}, parent), m_authCubit(authCubit), m_auth(auth) {
  on<SignupDataChanged>([this](std::shared_ptr<const SignupDataChanged> e) {
    SignupState next = state();
    // Copies a field only when the event carries it: an event with just an email leaves the other
    // six fields as they were.
    const auto take = [](QString& field, const std::optional<QString>& given) {
      if (given) field = *given;
    };
    take(next.invitationCode, e->invitationCode);
    take(next.email, e->email);
    take(next.password1, e->password1);
    take(next.password2, e->password2);
    take(next.firstName, e->firstName);
    take(next.surname, e->surname);
    take(next.middleName, e->middleName);
    emitState(std::move(next));
  });
  on<SignupSubmitted>([this](std::shared_ptr<const SignupSubmitted>) { return submit(); });
}

QCoro::Task<void> SignupBloc::submit() {
  QPointer<SignupBloc> self(this);
  SignupState submitting = state();
  submitting.formStatus = FormSubmitting{};
  emitState(submitting);

  std::exception_ptr failure;
  try {
    // The full name is built from the copied state, so it matches the email and password sent with
    // it.
    QCoro::Task<void> signup = m_auth.signup(submitting.email, submitting.fullName(),
                                             submitting.invitationCode, submitting.password1);
    co_await signup;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || isClosed()) co_return;
  // Starts from the current state so that only the status changes and newer field edits are kept.
  SignupState next = state();
  next.formStatus = failure ? statusForFailure(failure) : FormSubmissionStatus(SubmissionSuccess{});
  emitState(std::move(next));
  if (!failure) m_authCubit.showConfirm(submitting.email, ConfirmType::signup);
}
