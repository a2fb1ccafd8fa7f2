/*
 * Turns the "sid" metadata of a call into the user it stands for. The raw value is hashed and
 * matched against the stored session hashes, so an answer needs a live session and a confirmed
 * account. The role is read from the database on each call, so a role change takes effect with the
 * next one.
 */
#include "server/core/auth_context.h"

#include "server/core/crypto.h"
#include "server/core/database.h"
#include "server/core/validation.h"

namespace kestrova::server {

std::optional<std::string> sidFromContext(const grpc::ServerContextBase& ctx) {
  const auto& md = ctx.client_metadata();
  auto it = md.find("sid");
  if (it == md.end()) return std::nullopt;
  // The metadata value is a view without a closing zero, so it is copied by pointer and length.
  return std::string(it->second.data(), it->second.size());
}

std::optional<AuthUser> userFromSid(std::string_view sid, Database& db) {
  // Identifiers are 64 hex characters; anything else cannot name a session.
  if (sid.empty() || sid.size() > 256) return std::nullopt;
  // The comparison is strict: a session whose `expires_at` equals the current second no longer
  // counts.
  auto row = db.queryOne(
      "SELECT u.id, u.email, u.role FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.sid_hash = ? AND s.expires_at > ? AND u.confirmed = 1",
      sha256(sid), unixNow());
  if (!row) return std::nullopt;
  return AuthUser{row->integer(0), row->text(1), static_cast<int>(row->integer(2))};
}

std::optional<AuthUser> userFromContext(const grpc::ServerContextBase& ctx, Database& db) {
  auto sid = sidFromContext(ctx);
  if (!sid) return std::nullopt;
  return userFromSid(*sid, db);
}

bool roleAtLeast(const AuthUser& user, int role) { return user.role >= role; }

grpc::Status unauthenticated() {
  return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "a valid session (\"sid\") is required");
}

grpc::Status permissionDenied() {
  return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "the user's role does not allow this");
}

}  // namespace kestrova::server
