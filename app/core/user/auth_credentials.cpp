/*
 * Derives what a user may open from the role alone, and builds a shortened text form of the
 * credentials.
 */
#include "core/user/auth_credentials.h"

bool AuthCredentials::accessControlCenter() const {
  // Expert is added only here, so an expert gets the control centre but not its users part.
  return role == UserRole::expert || accessControlCenterUsers();
}

bool AuthCredentials::accessControlCenterUsers() const {
  return role == UserRole::admin || role == UserRole::developer || role == UserRole::root;
}

bool AuthCredentials::accessBenchmark() const {
  return role == UserRole::developer || role == UserRole::root;
}

QList<AppMode> AuthCredentials::availableAppModes() const { return availableModes(role); }

// With a single mode there is nothing to switch to.
bool AuthCredentials::accessAppModes() const { return availableAppModes().size() > 1; }

QString AuthCredentials::toString() const {
  return QStringLiteral("AuthCreds [") + email + QStringLiteral(", token: ..") + token.right(3) +
         QStringLiteral(", sid: ..") + sid.right(3) + QStringLiteral(", info: (...)]");
}
