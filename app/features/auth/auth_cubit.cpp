/*
 * Starts the flow at the login screen and passes finished credentials on to the session.
 */
#include "features/auth/auth_cubit.h"

#include "features/session/session_cubit.h"

AuthCubit::AuthCubit(SessionCubit& session, QObject* parent)
    : Cubit(AuthStateLogin{}, parent), m_session(session) {}

void AuthCubit::launchSession(AuthCredentials credentials) {
  m_session.showSession(std::move(credentials));
}
