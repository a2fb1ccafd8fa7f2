/*
 * Collects the form's texts in the state and, on submission, logs in with a copy of them taken at
 * that moment. The result becomes a form status, and on success the credentials go through the
 * auth cubit to the session.
 */
#include "features/auth/login_bloc.h"

#include "core/async/with_timeout.h"
#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/auth/form_failure.h"

LoginBloc::LoginBloc(AuthCubit& authCubit, AuthRepository& auth, QObject* parent)
    : Bloc(LoginState{}, parent), m_authCubit(authCubit), m_auth(auth) {
  on<LoginDataChanged>([this](std::shared_ptr<const LoginDataChanged> e) {
    LoginState next = state();
    // An absent value keeps the old text, while a present but empty one clears it: an empty email
    // with no password given empties the email alone.
    if (e->email) next.email = *e->email;
    if (e->password) next.password = *e->password;
    emitState(std::move(next));
  });
  on<LoginSubmitted>([this](std::shared_ptr<const LoginSubmitted>) { return submit(); });
}

QCoro::Task<void> LoginBloc::submit() {
  QPointer<LoginBloc> self(this);
  LoginState submitting = state();
  submitting.formStatus = FormSubmitting{};
  emitState(submitting);

  std::optional<AuthCredentials> credentials;
  std::exception_ptr failure;
  try {
    // Scoped: a login that passed its limit is cancelled, so it cannot keep a token later.
    credentials = co_await withTimeoutScoped(this, kLoginLimit, [&](QObject* scope) {
      return m_auth.login(m_auth.deviceId(), submitting.email, submitting.password, scope);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // The screen may have gone meanwhile; its holder then reports nothing.
  if (!self || isClosed()) co_return;
  // Read again instead of reusing `submitting`, which would put back the old texts if the form was
  // edited during the await.
  LoginState next = state();
  if (!credentials) {
    next.formStatus = statusForFailure(failure);
    emitState(std::move(next));
    co_return;
  }
  next.formStatus = SubmissionSuccess{};
  emitState(std::move(next));
  m_authCubit.launchSession(std::move(*credentials));
}
