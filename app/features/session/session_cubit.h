#pragma once

#include "core/state/cubit.h"

#include <variant>

class AuthRepository;
class GlobalSettings;
class RiverStreams;

// Nothing is known yet about the session: the automatic login has not answered.
struct UnknownSessionState {
  bool operator==(const UnknownSessionState&) const = default;
};
using SessionState = std::variant<UnknownSessionState>;

// Owns the logged-in session. For now it stays unknown; the automatic login from the stored token
// arrives with the session work.
class SessionCubit : public Cubit<SessionState> {
 public:
  SessionCubit(AuthRepository& auth, RiverStreams& river, GlobalSettings& settings,
               QObject* parent = nullptr)
      : Cubit(UnknownSessionState{}, parent), m_auth(auth), m_river(river), m_settings(settings) {}

 private:
  AuthRepository& m_auth;
  RiverStreams& m_river;
  GlobalSettings& m_settings;
};
