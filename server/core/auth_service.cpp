/*
 * Handles sign-up, login, password recovery and sign-out. Sign-up and recovery work in two steps:
 * the first stores a hashed code with what it will unlock and mails the code, the second checks it
 * in `confirm`, applies the change and opens a session. Login by password gives a session and a
 * login token, and that token can later open new sessions without the password. Inside a
 * transaction a returned status keeps the writes made so far, whereas a thrown `Refusal` undoes
 * them, so the choice between the two matters.
 */
#include "server/core/auth_service.h"

#include "server/core/accounts.h"
#include "server/core/auth_context.h"
#include "server/core/call_failure.h"
#include "server/core/crypto.h"
#include "server/core/database.h"
#include "server/core/outbox.h"
#include "server/core/request_log.h"
#include "server/core/validation.h"

#include <algorithm>

namespace kestrova::server {

namespace {

using grpc::StatusCode;

// Catalogue keys the client translates.
constexpr const char* kInvalidEmail = "errors.server.login.invalid_email";
constexpr const char* kNotConfirmed = "errors.server.login.not_confirmed";
constexpr const char* kInvalidPassword = "errors.server.login.invalid_password";
constexpr const char* kAlreadyExists = "errors.server.signup.already_exists";
constexpr const char* kInvitationExceed = "errors.server.signup.invitation_exceed";
constexpr const char* kInvitationInvalid = "errors.server.signup.invitation_invalid";
constexpr const char* kUnregistered = "errors.server.recover_password.unregistered";
constexpr const char* kInvalidCode = "errors.server.confirmation_code.invalid_code";
constexpr const char* kInvalidToken = "errors.server.get_credentials";
constexpr const char* kBadEmailSyntax = "errors.email.invalid";

// Both numbers are stored in the `kind` column and compared with the type sent in a resend
// request, so changing them breaks pending codes and clients.
constexpr int kSignupCode = 0;
constexpr int kRecoveryCode = 1;
// The mail text in `issueCode` says 15 minutes in words and has to change together with this
// value.
constexpr std::int64_t kCodeLifetimeSeconds = 15 * 60;
constexpr int kCodeTries = 5;
// Device descriptions are short machine identifiers; anything longer is not one.
constexpr std::size_t kMaxDeviceLength = 512;
// Bounds confirmation codes and invitation codes alike.
constexpr std::size_t kMaxCodeLength = 64;

// A refusal raised inside a transaction: rolls the transaction back and becomes the answer.
struct Refusal {
  grpc::Status status;
};

grpc::Status refuse(StatusCode code, const char* key) { return grpc::Status(code, key); }

// Runs a handler body; a Refusal becomes its status, any other failure UNAVAILABLE (a shortage)
// or INTERNAL, logged without request data.
template <typename F>
grpc::Status guarded(const char* what, F&& body) {
  // `Refusal` needs its own handler before the catch-all, or a deliberate refusal would be
  // reported and logged as a failure.
  try {
    return body();
  } catch (const Refusal& r) {
    return r.status;
  } catch (...) {
    return statusForCurrentException(what);
  }
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// The token is passed apart from `issued` because `loginWithToken` issues no new one: its
// `issued.token` is empty and the client gets back the token it sent.
void fillCredentials(UserCredentials* out, const Row& user, const IssuedCredentials& issued,
                     const std::string& token) {
  // `user` columns: id, email, fullname, role
  auto* info = out->mutable_userinfo();
  info->set_email(user.text(1));
  info->set_fullname(user.text(2));
  info->set_role(static_cast<int>(user.integer(3)));
  out->set_token(token);
  out->set_sid(issued.sid);
}

// Rows are read by position: the first four columns feed `fillCredentials`, 4 is the confirmed
// flag and 5 the password hash. New columns belong at the end.
constexpr const char* kUserColumns = "SELECT id, email, fullname, role, confirmed, password_hash "
                                     "FROM users WHERE email = ?";

// Replaces the account's live code of `kind` and mails it. Inside a transaction.
void issueCode(Connection& c, Outbox& outbox, std::int64_t userId, const std::string& email,
               int kind, const std::optional<std::string>& newPasswordHash,
               std::optional<std::int64_t> inviteRequestId) {
  const std::string code = randomDigits(6);
  const auto now = unixNow();
  // An account has one row per kind, so a second request overwrites the first: the older code
  // stops matching, the tries return to 5 and the 15 minutes start again. The password hash and
  // the invitation are overwritten too, so a caller that wants to keep them has to pass them in
  // again.
  c.exec(
      "INSERT INTO confirmation_codes (user_id, kind, code_hash, expires_at, tries_left, "
      "new_password_hash, invite_request_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (user_id, kind) DO UPDATE SET code_hash = excluded.code_hash, "
      "expires_at = excluded.expires_at, tries_left = excluded.tries_left, "
      "new_password_hash = excluded.new_password_hash, "
      "invite_request_id = excluded.invite_request_id, created_at = excluded.created_at",
      userId, kind, sha256(code), now + kCodeLifetimeSeconds, kCodeTries, newPasswordHash,
      inviteRequestId, now);
  const bool signup = kind == kSignupCode;
  // The raw code leaves only in this mail; the table holds its hash, so a resend needs a new code.
  outbox.send(email, signup ? "Kestrova: confirm your sign-up" : "Kestrova: password recovery",
              std::string(signup ? "Your Kestrova sign-up confirmation code: "
                                 : "Your Kestrova password recovery code: ") +
                  code + "\n\nThe code is valid for 15 minutes.\n" +
                  (signup ? "" : "If you did not ask for a new password, ignore this message.\n"));
}

}  // namespace

AuthServiceImpl::AuthServiceImpl(ServerEnv& env) : m_env(env) {}

grpc::Status AuthServiceImpl::login(grpc::ServerContext*, const LoginRequest* request,
                                    UserCredentials* response) {
  return guarded("login", [&] {
    if (tooLong(request->device(), kMaxDeviceLength)) return invalidArgument("device too long");
    // Failures are counted per lower-cased address, so changing the case of letters does not start
    // a fresh count.
    const std::string key = lowerAscii(request->email());
    // The wait comes before the answer, so a failing guesser gets no early hint either.
    m_failures.wait(key);

    // An address over the limit is not looked up and is then treated like an unknown one.
    auto user = request->email().size() > kMaxEmailLength
                    ? std::nullopt
                    : m_env.database.queryOne(kUserColumns, request->email());
    if (!user) {
      // Unknown addresses count as failures as well, so guessing addresses is slowed down like
      // guessing passwords.
      m_failures.record(key);
      return refuse(StatusCode::NOT_FOUND, kInvalidEmail);
    }
    // The length test comes first and spares the costly hash check for oversized input.
    if (request->password().size() > kMaxPasswordLength ||
        !verifyPassword(user->text(5), request->password())) {
      m_failures.record(key);
      return refuse(StatusCode::UNAUTHENTICATED, kInvalidPassword);
    }
    // The right password ends the count even when the account is still unconfirmed and the login
    // is refused below.
    m_failures.clear(key);
    // Only the password holder learns that the account waits for its confirmation.
    if (user->integer(4) == 0) return refuse(StatusCode::FAILED_PRECONDITION, kNotConfirmed);
    // Session and login token are written together, so a failure between the two inserts leaves
    // neither behind.
    const auto issued = m_env.database.transaction([&](Connection& c) {
      return issueCredentials(c, user->integer(0), request->device(),
                              m_env.options.sessionLifetime, true);
    });
    fillCredentials(response, *user, issued, issued.token);
    return grpc::Status::OK;
  });
}

grpc::Status AuthServiceImpl::loginWithToken(grpc::ServerContext*, const CheckAuthRequest* request,
                                             UserCredentials* response) {
  return guarded("loginWithToken", [&] {
    const std::string& token = request->token();
    if (token.empty() || token.size() > 256) return refuse(StatusCode::UNAUTHENTICATED, kInvalidToken);
    return m_env.database.transaction([&](Connection& c) {
      // The first four columns are laid out as `fillCredentials` expects. The fifth is the device
      // the token was issued for; the new session takes it over, so `signout` with that device
      // finds both.
      auto row = c.queryOne(
          "SELECT u.id, u.email, u.fullname, u.role, t.device FROM login_tokens t "
          "JOIN users u ON u.id = t.user_id WHERE t.token_hash = ? AND u.confirmed = 1",
          sha256(token));
      if (!row) return refuse(StatusCode::UNAUTHENTICATED, kInvalidToken);
      // With `false` no further token is created, so repeated token logins add sessions but no
      // login tokens.
      const auto issued = issueCredentials(c, row->integer(0), row->text(4),
                                           m_env.options.sessionLifetime, false);
      fillCredentials(response, *row, issued, token);
      return grpc::Status::OK;
    });
  });
}

grpc::Status AuthServiceImpl::checkAuthSession(grpc::ServerContext*,
                                               const CheckAuthRequest* request,
                                               CheckAuthResponse* response) {
  return guarded("checkAuthSession", [&] {
    // Set first, so that the early returns below answer INVALID with an OK status.
    response->set_status(INVALID);
    // The request's `token` field carries a session id here, not a login token.
    const std::string& sid = request->token();
    if (sid.empty() || sid.size() > 256) return grpc::Status::OK;
    // Unlike `userFromSid`, this query does not filter on expiry, so that an expired session can
    // be told apart from an unknown one and still names its e-mail.
    auto row = m_env.database.queryOne(
        "SELECT u.email, s.expires_at FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.sid_hash = ?",
        sha256(sid));
    if (!row) return grpc::Status::OK;
    response->set_email(row->text(0));
    response->set_status(row->integer(1) > unixNow() ? VALID : TOKEN_EXPIRED);
    return grpc::Status::OK;
  });
}

grpc::Status AuthServiceImpl::signup(grpc::ServerContext*, const SignupRequest* request,
                                     google::protobuf::Empty*) {
  return guarded("signup", [&] {
    const std::string& email = request->userinfo().email();
    const std::string& fullname = request->userinfo().fullname();
    const std::string& invitation = request->invitationcode();
    if (!isValidEmail(email)) return invalidArgument(kBadEmailSyntax);
    if (tooLong(fullname)) return invalidArgument("full name too long");
    // `passwordProblem` answers a catalogue key, which goes out unchanged as the status message.
    if (auto problem = passwordProblem(request->password())) return invalidArgument(*problem);
    if (invitation.empty() || invitation.size() > kMaxCodeLength) {
      return refuse(StatusCode::NOT_FOUND, kInvitationInvalid);
    }
    // Hashing is slow: done before the transaction, which then holds the database briefly.
    const std::string passwordHash = hashPassword(request->password());

    m_env.database.transaction([&](Connection& c) {
      auto inv = c.queryOne(
          "SELECT request_id, use_left FROM invite_decisions WHERE code = ? AND approved = 1",
          invitation);
      if (!inv) throw Refusal{refuse(StatusCode::NOT_FOUND, kInvitationInvalid)};
      // The use is only checked here, not taken. With one use left two people can both get this
      // far; the first to confirm takes it and the other is refused in `confirm`.
      if (inv->integer(1) <= 0) {
        throw Refusal{refuse(StatusCode::RESOURCE_EXHAUSTED, kInvitationExceed)};
      }
      std::int64_t userId = 0;
      if (auto existing = c.queryOne("SELECT id, confirmed FROM users WHERE email = ?", email)) {
        if (existing->integer(1) != 0) {
          throw Refusal{refuse(StatusCode::ALREADY_EXISTS, kAlreadyExists)};
        }
        // An unconfirmed sign-up may be taken over only once its code is dead; while the code
        // lives, a second sign-up would swap the password of someone else's pending account.
        auto pending = c.queryOne(
            "SELECT 1 FROM confirmation_codes WHERE user_id = ? AND kind = ? "
            "AND expires_at > ? AND tries_left > 0",
            existing->integer(0), kSignupCode, unixNow());
        if (pending) throw Refusal{refuse(StatusCode::ALREADY_EXISTS, kAlreadyExists)};
        userId = existing->integer(0);
        // Taking over a dead sign-up reuses its row and id. `confirmed` is not touched and is
        // still 0, so the new owner has to prove the address as well.
        c.exec(
            "UPDATE users SET fullname = ?, role = 0, password_hash = ?, created_at = ? "
            "WHERE id = ?",
            fullname, passwordHash, unixNow(), userId);
      } else {
        // The requested role is ignored: every new account starts as basic.
        c.exec(
            "INSERT INTO users (email, fullname, role, password_hash, confirmed, created_at) "
            "VALUES (?, ?, 0, ?, 0, ?)",
            email, fullname, passwordHash, unixNow());
        userId = c.lastInsertId();
      }
      // The invitation's request id is stored with the code, because the confirming call brings no
      // invitation and `confirm` has to know whose use to take.
      issueCode(c, m_env.outbox, userId, email, kSignupCode, std::nullopt, inv->integer(0));
    });
    return grpc::Status::OK;
  });
}

// Shared second step of sign-up and recovery. Checks the code, applies what it unlocks, deletes it
// and issues credentials, all in one transaction, so a late failure leaves the code usable and the
// account unchanged.
grpc::Status AuthServiceImpl::confirm(int kind, const ConfirmMessage& request,
                                      UserCredentials* response) {
  if (tooLong(request.device(), kMaxDeviceLength)) return invalidArgument("device too long");
  if (request.email().size() > kMaxEmailLength || request.code().size() > kMaxCodeLength) {
    return refuse(StatusCode::INVALID_ARGUMENT, kInvalidCode);
  }
  return m_env.database.transaction([&](Connection& c) -> grpc::Status {
    // One answer for an unknown address, an account in the wrong state, a dead code and a wrong
    // code, so the caller does not learn which it was.
    const grpc::Status invalid = refuse(StatusCode::INVALID_ARGUMENT, kInvalidCode);
    auto user = c.queryOne(kUserColumns, request.email());
    if (!user) return invalid;
    const bool confirmed = user->integer(4) != 0;
    // Sign-up needs an unconfirmed account and recovery a confirmed one. For recovery on a
    // confirmed account the test is true != true, so it goes on; sign-up on the same account gives
    // true != false and is refused.
    if (confirmed != (kind == kRecoveryCode)) return invalid;
    const auto userId = user->integer(0);
    auto code = c.queryOne(
        "SELECT id, code_hash, expires_at, tries_left, new_password_hash, invite_request_id "
        "FROM confirmation_codes WHERE user_id = ? AND kind = ?",
        userId, kind);
    // A code is dead from the second in `expires_at` onwards, or once its tries are used up, even
    // if the right digits arrive afterwards.
    if (!code || code->integer(2) <= unixNow() || code->integer(3) <= 0) return invalid;
    // Only hashes are compared, in constant time, so the duration does not show how much of them
    // matched. The refusal below is returned and not thrown, because a rollback would give the try
    // back.
    if (!equalConstantTime(sha256(request.code()), code->blob(1))) {
      // Committed with the refusal: the fifth wrong try ends the code.
      c.exec("UPDATE confirmation_codes SET tries_left = tries_left - 1 WHERE id = ?",
             code->integer(0));
      return invalid;
    }
    if (kind == kSignupCode) {
      // The invitation's use is taken only now, when the sign-up completes.
      const auto inviteId = code->optionalInteger(5);
      if (!inviteId) throw Refusal{refuse(StatusCode::NOT_FOUND, kInvitationInvalid)};
      // The condition and the decrement are one statement, so `use_left` cannot fall below 0. The
      // number of changed rows tells whether a use was left.
      const auto taken = c.exec(
          "UPDATE invite_decisions SET use_left = use_left - 1 "
          "WHERE request_id = ? AND approved = 1 AND use_left > 0",
          *inviteId);
      // Thrown, so the transaction is rolled back: the account stays unconfirmed and the code row
      // remains.
      if (taken == 0) throw Refusal{refuse(StatusCode::RESOURCE_EXHAUSTED, kInvitationExceed)};
      c.exec("UPDATE users SET confirmed = 1 WHERE id = ?", userId);
    } else {
      // Column 4 is the hash that `recoverPassword` stored with the code, so the password in force
      // is the one sent with the latest recovery request.
      c.exec("UPDATE users SET password_hash = ? WHERE id = ?", code->text(4), userId);
    }
    // Deleting the row makes the code work once.
    c.exec("DELETE FROM confirmation_codes WHERE id = ?", code->integer(0));
    const auto issued =
        issueCredentials(c, userId, request.device(), m_env.options.sessionLifetime, true);
    // `user` was read before the updates above, but only its e-mail, name and role are used here,
    // and these have not changed.
    fillCredentials(response, *user, issued, issued.token);
    return grpc::Status::OK;
  });
}

grpc::Status AuthServiceImpl::confirmSignup(grpc::ServerContext*, const ConfirmMessage* request,
                                            UserCredentials* response) {
  return guarded("confirmSignup", [&] { return confirm(kSignupCode, *request, response); });
}

grpc::Status AuthServiceImpl::confirmPasswordRecovery(grpc::ServerContext*,
                                                      const ConfirmMessage* request,
                                                      UserCredentials* response) {
  return guarded("confirmPasswordRecovery",
                 [&] { return confirm(kRecoveryCode, *request, response); });
}

grpc::Status AuthServiceImpl::recoverPassword(grpc::ServerContext*,
                                              const RecoverPasswordRequest* request,
                                              google::protobuf::Empty*) {
  return guarded("recoverPassword", [&] {
    const std::string& email = request->email();
    const grpc::Status unregistered = refuse(StatusCode::NOT_FOUND, kUnregistered);
    if (email.empty() || email.size() > kMaxEmailLength) return unregistered;
    // Read outside the transaction below, so the slow hashing happens without holding one open.
    auto user = m_env.database.queryOne(kUserColumns, email);
    // An account still waiting for its sign-up confirmation has nothing to recover yet.
    if (!user || user->integer(4) == 0) return unregistered;
    if (auto problem = passwordProblem(request->password())) return invalidArgument(*problem);
    // The new password waits, hashed, beside the code; it applies only when the code is confirmed.
    const std::string newHash = hashPassword(request->password());
    m_env.database.transaction([&](Connection& c) {
      // The mail goes to the address stored with the account. Until the code is confirmed the old
      // password keeps working, since only the code row changes here.
      issueCode(c, m_env.outbox, user->integer(0), user->text(1), kRecoveryCode, newHash,
                std::nullopt);
    });
    return grpc::Status::OK;
  });
}

grpc::Status AuthServiceImpl::resendConfirmation(grpc::ServerContext*,
                                                 const ResendConfirmRequest* request,
                                                 google::protobuf::Empty*) {
  return guarded("resendConfirmation", [&] {
    const int kind = request->type();
    if (kind != kSignupCode && kind != kRecoveryCode) return invalidArgument("unknown code type");
    const std::string& email = request->email();
    return m_env.database.transaction([&](Connection& c) -> grpc::Status {
      auto user = email.size() > kMaxEmailLength ? std::nullopt : c.queryOne(kUserColumns, email);
      // False also when there is no user, so the recovery branch below refuses both cases and
      // `user` is set from there on.
      const bool confirmed = user && user->integer(4) != 0;
      if (kind == kSignupCode) {
        if (!user) return refuse(StatusCode::NOT_FOUND, kInvalidEmail);
        if (confirmed) return refuse(StatusCode::ALREADY_EXISTS, kAlreadyExists);
      } else if (!confirmed) {
        return refuse(StatusCode::NOT_FOUND, kUnregistered);
      }
      // Neither expiry nor tries are tested, so a dead code can be renewed as long as its row
      // exists.
      auto pending = c.queryOne(
          "SELECT new_password_hash, invite_request_id FROM confirmation_codes "
          "WHERE user_id = ? AND kind = ?",
          user->integer(0), kind);
      // Nothing waits for a code (no recovery was asked for): there is nothing to resend.
      if (!pending) return refuse(StatusCode::FAILED_PRECONDITION, kInvalidCode);
      // The stored hash and invitation are handed on, because `issueCode` overwrites both columns.
      // Without them a confirmed recovery would have no password to set and a sign-up no
      // invitation to charge.
      issueCode(c, m_env.outbox, user->integer(0), user->text(1), kind, pending->optionalText(0),
                pending->optionalInteger(1));
      return grpc::Status::OK;
    });
  });
}

grpc::Status AuthServiceImpl::signout(grpc::ServerContext* context, const SignoutRequest* request,
                                      google::protobuf::Empty*) {
  return guarded("signout", [&] {
    // Only the account's own live session may end its sessions; anyone else gets a success that
    // changes nothing, so sign-out cannot be used to learn or disturb other accounts.
    const auto sid = sidFromContext(*context);
    if (!sid) return grpc::Status::OK;
    const auto user = userFromSid(*sid, m_env.database);
    // The session has to belong to the account named in the request; letter case is ignored in
    // this comparison only.
    if (!user || lowerAscii(user->email) != lowerAscii(request->email())) return grpc::Status::OK;
    m_env.database.transaction([&](Connection& c) {
      // The hash condition ends the calling session even when the request names another device
      // than the one it was opened with.
      c.exec("DELETE FROM sessions WHERE user_id = ? AND (device = ? OR sid_hash = ?)", user->id,
             request->device(), sha256(*sid));
      // The device's login tokens go in the same transaction, or `loginWithToken` could open a new
      // session right after the sign-out.
      c.exec("DELETE FROM login_tokens WHERE user_id = ? AND device = ?", user->id,
             request->device());
    });
    return grpc::Status::OK;
  });
}

}  // namespace kestrova::server
