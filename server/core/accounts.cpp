/*
 * Creates accounts, sessions, login tokens and invitations, and checks the texts that go into
 * them. `createAccount` opens its own transaction, while the functions taking a `Connection&`
 * write several rows that belong together and rely on the caller's transaction to undo them when
 * an `AccountError` is thrown. Tokens and session ids are handed back raw and stored only as
 * SHA-256 hashes, so they cannot be read back later.
 */
#include "server/core/accounts.h"

#include "server/core/crypto.h"
#include "server/core/validation.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrova::server {

bool isValidEmail(std::string_view email) {
  if (email.empty() || email.size() > kMaxEmailLength) return false;
  const auto at = email.find('@');
  // Both sides of the '@' need at least one character: in "a@b" the '@' is at 1 and 2 < 3 passes,
  // in "a@" 2 >= 2 fails.
  if (at == std::string_view::npos || at == 0 || at + 1 >= email.size()) return false;
  if (email.find('@', at + 1) != std::string_view::npos) return false;
  return std::none_of(email.begin(), email.end(), [](char ch) {
    // The cast keeps bytes above 0x7f positive, so UTF-8 text is not mistaken for control
    // characters where `char` is signed.
    const auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c == 0x7f;
  });
}

// Rules are tested in the order length, letters, digits, and the first broken one is answered:
// "abc1" gives the length key although it has both letters and digits.
std::optional<std::string> passwordProblem(std::string_view password) {
  if (password.size() < 6 || password.size() > kMaxPasswordLength) {
    return "errors.password.length";
  }
  const auto isLetter = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalpha(c) || c >= 0x80;  // any non-ASCII letter counts
  };
  if (std::none_of(password.begin(), password.end(), isLetter)) return "errors.password.letters";
  if (std::none_of(password.begin(), password.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return "errors.password.digits";
  }
  return std::nullopt;
}

namespace {
// The index is the role number, so the order has to match the `Role` enum.
constexpr std::array<const char*, 6> kRoleNames = {"basic", "advanced", "expert",
                                                   "admin", "developer", "root"};
}

std::optional<int> parseRole(std::string_view text) {
  for (int i = 0; i < static_cast<int>(kRoleNames.size()); ++i) {
    // Matching is exact: "admin" and "3" both give 3, while "Admin" and "03" give nothing.
    if (text == kRoleNames[i] || text == std::to_string(i)) return i;
  }
  return std::nullopt;
}

const char* roleName(int role) {
  return role >= 0 && role < static_cast<int>(kRoleNames.size()) ? kRoleNames[role] : "?";
}

std::int64_t createAccount(Database& db, const NewAccount& account) {
  if (!isValidEmail(account.email)) throw AccountError("invalid e-mail address");
  if (account.role < 0 || account.role > 5) throw AccountError("invalid role");
  if (tooLong(account.fullname)) throw AccountError("full name too long");
  // Only emptiness and the upper bound are tested here; the letter and digit rule of
  // `passwordProblem` is not applied.
  if (account.password.empty() || account.password.size() > kMaxPasswordLength) {
    throw AccountError("invalid password");
  }
  const std::string hash = hashPassword(account.password);
  return db.transaction([&](Connection& c) {
    // The test shares the transaction with the insert, and throwing leaves without a new row.
    if (c.queryOne("SELECT 1 FROM users WHERE email = ?", account.email)) {
      throw AccountError("an account with this e-mail exists");
    }
    c.exec(
        "INSERT INTO users (email, fullname, role, password_hash, confirmed, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        account.email, account.fullname, account.role, hash, account.confirmed, unixNow());
    return c.lastInsertId();
  });
}

IssuedCredentials issueCredentials(Connection& c, std::int64_t userId, std::string_view device,
                                   std::chrono::seconds lifetime, bool withToken) {
  IssuedCredentials out;
  // Read once, so session and token carry the same creation time. With `now` 1000 and a lifetime
  // of 3600 seconds the session expires at 4600.
  const auto now = unixNow();
  out.sid = randomToken();
  c.exec(
      "INSERT INTO sessions (user_id, sid_hash, device, created_at, expires_at) "
      "VALUES (?, ?, ?, ?, ?)",
      userId, sha256(out.sid), device, now, now + lifetime.count());
  if (withToken) {
    out.token = randomToken();
    // No expiry is written for a login token, unlike for the session above.
    c.exec(
        "INSERT INTO login_tokens (user_id, token_hash, device, created_at) VALUES (?, ?, ?, ?)",
        userId, sha256(out.token), device, now);
  }
  return out;
}

std::int64_t addInviteRequest(Connection& c, std::string_view content, bool system) {
  c.exec("INSERT INTO invite_requests (created_at, content, system) VALUES (?, ?, ?)", unixNow(),
         content, system);
  return c.lastInsertId();
}

Invitation decideInviteRequest(Connection& c, std::int64_t requestId, bool approved,
                               std::string_view manager, std::string_view comment, int useTotal) {
  if (!c.queryOne("SELECT 1 FROM invite_requests WHERE id = ?", requestId)) {
    throw AccountError("no such invite request");
  }
  if (c.queryOne("SELECT 1 FROM invite_decisions WHERE request_id = ?", requestId)) {
    throw AccountError("the invite request is already decided");
  }
  // The use count matters only for an approval; a rejection ignores `useTotal` and records 0.
  if (approved && useTotal < 1) throw AccountError("an invitation needs at least one use");
  Invitation inv{requestId, approved ? newInvitationCode() : std::string(), approved ? useTotal : 0};
  // Stays without a value for a rejection, so the row gets no code instead of an empty text.
  std::optional<std::string> code;
  if (approved) code = inv.code;
  // The total is bound twice because `use_left` starts at `use_total`: 5 uses are stored as 5 and
  // 5.
  c.exec(
      "INSERT INTO invite_decisions (request_id, decided_at, approved, manager, comment, "
      "use_total, use_left, code) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      requestId, unixNow(), approved, manager, comment, inv.useTotal, inv.useTotal, code);
  return inv;
}

Invitation createSystemInvitation(Connection& c, int useTotal, std::string_view manager,
                                  std::string_view comment) {
  // The request has to be written first, since the decision looks it up by id. With `useTotal`
  // below 1 the decision throws after this insert, and only the rollback of the caller's
  // transaction removes the request.
  const auto requestId = addInviteRequest(c, "", true);
  return decideInviteRequest(c, requestId, true, manager, comment, useTotal);
}

}  // namespace kestrova::server
