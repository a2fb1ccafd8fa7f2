#pragma once

#include "core/river_bloc/river_streams.h"
#include "core/state/cubit.h"
#include "core/user/auth_credentials.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

class AuthRepository;
class GlobalSettings;

// Session states are plain objects: every emission is a new state, also an equal one.
// Nothing is known yet: the automatic login at start has not answered.
struct UnknownSessionState {};
// No user is logged in.
struct Unauthenticated {};
// A user is logged in.
struct Authenticated {
  AuthCredentials credentials;
};
using SessionState = std::variant<UnknownSessionState, Unauthenticated, Authenticated>;

// Knows whether a user is logged in. At construction it starts the automatic login from the
// stored token; after a lost connection comes back (ConnectionOn on the bus) it checks that the
// current session (of an automatic or an interactive login) is still valid, keeps it when it is,
// and logs in from the token again when it is not or when no session was started. Lives for the
// process; UI thread.
class SessionCubit : public Cubit<SessionState> {
  Q_OBJECT

 public:
  SessionCubit(AuthRepository& auth, RiverStreams& river, GlobalSettings& settings,
               QObject* parent = nullptr);
  ~SessionCubit() override;

  // Logs in from the stored token: Authenticated on success, Unauthenticated on any failure.
  QCoro::Task<void> attemptAutoLogin();
  // Starts the session of an interactive login or a code confirmation.
  void showSession(AuthCredentials credentials);
  // Signs the user out on the server without waiting for it (a failure there is ignored) and ends
  // the session here at once.
  void signout(const AuthCredentials& credentials);

  // The credentials of the current session (automatic or interactive login); none after sign-out.
  const std::optional<AuthCredentials>& rememberedCredentials() const { return m_remembered; }

  void close() override;

 private:
  QCoro::Task<void> checkAfterReconnect();
  void startSession(AuthCredentials credentials);

  AuthRepository& m_auth;
  GlobalSettings& m_settings;
  std::optional<AuthCredentials> m_remembered;
  RiverSubscription m_connectionEvents;
};
