#pragma once

#include "core/async/errors.h"
#include "core/global_settings/app_mode.h"
#include "core/user/user_role.h"

#include <QList>
#include <QString>

// The logged-in user, as the auth service answered. `sid` travels with every later request.
struct AuthCredentials {
  QString email;
  QString fullname;
  UserRole role = UserRole::basic;
  QString token;
  QString sid;

  bool accessControlCenter() const;
  bool accessControlCenterUsers() const;
  bool accessBenchmark() const;
  QList<AppMode> availableAppModes() const;
  bool accessAppModes() const;

  // For logs: the secrets show only their last three characters.
  QString toString() const;

  bool operator==(const AuthCredentials&) const = default;
};

// A failure reported by the auth service; `message` is the status message of the failed call
// (a translation key), "null" when the status carried none.
class AuthException : public KestrovaError {
 public:
  using KestrovaError::KestrovaError;
};

// A wire answer whose role number is outside 0–5.
class UnknownRoleError : public KestrovaError {
 public:
  explicit UnknownRoleError(int number)
      : KestrovaError(QStringLiteral("unknown role number %1").arg(number)) {}
};
