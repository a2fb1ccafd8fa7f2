#include "features/session/session_cubit.h"

#include "core/global_settings/global_settings.h"
#include "core/stable_connection/connection_events.h"
#include "features/auth/auth_repository.h"

#include <QPointer>

namespace {

// Fire and forget: the server's answer to a sign-out changes nothing here.
QCoro::Task<void> signoutQuietly(AuthRepository& auth, QString device, QString email, QString sid) {
  try {
    co_await auth.signout(std::move(device), std::move(email), std::move(sid));
  } catch (...) {
  }
}

}  // namespace

SessionCubit::SessionCubit(AuthRepository& auth, RiverStreams& river, GlobalSettings& settings,
                           QObject* parent)
    : Cubit(UnknownSessionState{}, parent), m_auth(auth), m_settings(settings) {
  attemptAutoLogin();
  m_connectionEvents = river.stream<ConnectionEvent>().listen(
      [this](const std::shared_ptr<const ConnectionEvent>& e) {
        if (std::dynamic_pointer_cast<const ConnectionOn>(e)) checkAfterReconnect();
      });
}

SessionCubit::~SessionCubit() = default;

QCoro::Task<void> SessionCubit::attemptAutoLogin() {
  // The answer may come after this holder is gone (the repository outlives it).
  QPointer<SessionCubit> self(this);
  std::optional<AuthCredentials> credentials;
  try {
    credentials = co_await m_auth.attemptAutoLogin();
  } catch (...) {
  }
  if (!self) co_return;
  if (!credentials) {
    emitState(Unauthenticated{});
    co_return;
  }
  m_remembered = credentials;
  startSession(std::move(*credentials));
}

void SessionCubit::showSession(AuthCredentials credentials) {
  // Remembered like an automatic login's, so that a reconnection first asks whether this session
  // is still valid instead of starting a new one (which would discard the session's work).
  m_remembered = credentials;
  startSession(std::move(credentials));
}

void SessionCubit::startSession(AuthCredentials credentials) {
  m_settings.setCredentials(credentials);
  emitState(Authenticated{std::move(credentials)});
}

void SessionCubit::signout(const AuthCredentials& credentials) {
  m_remembered.reset();
  signoutQuietly(m_auth, m_auth.deviceId(), credentials.email, credentials.sid);
  emitState(Unauthenticated{});
}

QCoro::Task<void> SessionCubit::checkAfterReconnect() {
  QPointer<SessionCubit> self(this);
  if (!m_remembered) {
    co_await attemptAutoLogin();
    co_return;
  }
  bool valid = false;
  try {
    valid = co_await m_auth.checkSessionId(m_remembered->sid);
  } catch (...) {
    co_return;  // the check itself failed: the session stays as it is
  }
  if (self && !valid) co_await attemptAutoLogin();
}

void SessionCubit::close() {
  m_connectionEvents.cancel();
  Cubit::close();
}
