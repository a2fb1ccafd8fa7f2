#pragma once

#include "core/state/cubit.h"

#include <variant>

class SessionCubit;

// Which screen of the login flow is shown. The other screens arrive with the login flow.
struct AuthStateLogin {
  bool operator==(const AuthStateLogin&) const = default;
};
using AuthState = std::variant<AuthStateLogin>;

class AuthCubit : public Cubit<AuthState> {
 public:
  explicit AuthCubit(SessionCubit& session, QObject* parent = nullptr)
      : Cubit(AuthStateLogin{}, parent), m_session(session) {}

 private:
  SessionCubit& m_session;
};
