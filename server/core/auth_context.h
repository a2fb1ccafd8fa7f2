#pragma once

// Who is calling: the user behind the "sid" metadata of a call. Runs on gRPC worker threads.

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::server {

class Database;

// Role numbers as on the wire.
enum Role : int { kBasic = 0, kAdvanced = 1, kExpert = 2, kAdmin = 3, kDeveloper = 4, kRoot = 5 };

struct AuthUser {
  std::int64_t id = 0;
  std::string email;
  int role = kBasic;
};

// The "sid" metadata value of the call, if any.
std::optional<std::string> sidFromContext(const grpc::ServerContextBase& ctx);

// The user of the session named by the call's "sid", when that session exists and has not
// expired; std::nullopt otherwise (no "sid", unknown, expired).
std::optional<AuthUser> userFromContext(const grpc::ServerContextBase& ctx, Database& db);
// The same for a session identifier in hand.
std::optional<AuthUser> userFromSid(std::string_view sid, Database& db);

bool roleAtLeast(const AuthUser& user, int role);

// The refusals every service uses.
grpc::Status unauthenticated();  // UNAUTHENTICATED, "a valid session (\"sid\") is required"
grpc::Status permissionDenied();  // PERMISSION_DENIED, "the user's role does not allow this"

// Runs `f(const AuthUser&)` for the call's user, or answers UNAUTHENTICATED.
//   return withUser(ctx, db, [&](const AuthUser& u) { …; return grpc::Status::OK; });
template <typename F>
grpc::Status withUser(const grpc::ServerContextBase& ctx, Database& db, F&& f) {
  auto user = userFromContext(ctx, db);
  if (!user) return unauthenticated();
  return f(*user);
}

// Runs `f` only for a user whose role is at least `role`: UNAUTHENTICATED without a valid
// session, PERMISSION_DENIED below the role.
template <typename F>
grpc::Status withRole(const grpc::ServerContextBase& ctx, Database& db, int role, F&& f) {
  auto user = userFromContext(ctx, db);
  if (!user) return unauthenticated();
  if (!roleAtLeast(*user, role)) return permissionDenied();
  return f(*user);
}

}  // namespace kestrova::server
