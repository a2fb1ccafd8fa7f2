#pragma once

// Account operations shared by the auth service, the command line (init, add-user, …) and other
// parts of the server (the demo library, the invite control service). Functions taking a
// `Connection&` are meant to run inside `Database::transaction`.

#include "server/core/database.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova::server {

class AccountError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kMaxEmailLength = 254;
inline constexpr int kMaxPasswordLength = 1024;

// A plausible address: one '@', something on both sides, no spaces or control characters.
bool isValidEmail(std::string_view email);
// The client's rule (at least 6 characters, letters and digits) plus an upper bound; answers the
// catalogue key of the first broken rule, or nothing.
std::optional<std::string> passwordProblem(std::string_view password);
// Role number from "basic" … "root" or "0" … "5".
std::optional<int> parseRole(std::string_view text);
const char* roleName(int role);

struct NewAccount {
  std::string email;
  std::string fullname;
  int role = 0;
  std::string password;  // hashed here; never stored as given
  bool confirmed = true;
};

// Creates the account; throws AccountError when the e-mail is taken or invalid. Hashing happens
// before the transaction, so the database is not held during it.
std::int64_t createAccount(Database& db, const NewAccount& account);

struct IssuedCredentials {
  std::string token;  // empty when no token was asked for
  std::string sid;
};
// Opens a session of `lifetime` for the user on `device`, and with `withToken` also a new login
// token. Answers the raw values; only their hashes are kept.
IssuedCredentials issueCredentials(Connection& c, std::int64_t userId, std::string_view device,
                                   std::chrono::seconds lifetime, bool withToken);

// A person's wish to join; `content` is the JSON object text. Answers the request id.
std::int64_t addInviteRequest(Connection& c, std::string_view content, bool system);

struct Invitation {
  std::int64_t requestId = 0;
  std::string code;
  int useTotal = 0;
};
// Decides a request: approved gets a fresh invitation code with `useTotal` uses (useLeft starts
// at useTotal); rejected gets no code. Throws AccountError when the request does not exist or is
// already decided.
Invitation decideInviteRequest(Connection& c, std::int64_t requestId, bool approved,
                               std::string_view manager, std::string_view comment, int useTotal);
// A system request with an approved decision at once.
Invitation createSystemInvitation(Connection& c, int useTotal, std::string_view manager,
                                  std::string_view comment);

}  // namespace kestrova::server
