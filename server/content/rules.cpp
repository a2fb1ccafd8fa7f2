/*
 * Decides role changes and makes default names and access codes; the functions keep no state and
 * do not touch the database.
 */
#include "server/content/rules.h"

#include "server/core/auth_context.h"
#include "server/core/crypto.h"

#include <algorithm>

namespace kestrova::server::content {

bool mayChangeRole(int actorRole, int targetRole, int newRole) {
  // Both ends count, and the test relies on the role constants being ordered numbers.
  const auto inRange = [](int role, int lo, int hi) { return role >= lo && role <= hi; };
  if (actorRole == kAdmin || actorRole == kDeveloper) {
    return inRange(targetRole, kBasic, kExpert) && inRange(newRole, kBasic, kExpert);
  }
  if (actorRole == kRoot) {
    return inRange(targetRole, kBasic, kDeveloper) && inRange(newRole, kBasic, kDeveloper);
  }
  return false;
}

std::string uniqueDefaultName(std::string_view base, const std::vector<std::string>& taken) {
  const auto isTaken = [&](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  std::string name(base);
  // With base "Scan" and taken "Scan", "Scan 2" and "Scan 4", the result is "Scan 3".
  for (std::size_t n = 2; isTaken(name); ++n) name = std::string(base) + " " + std::to_string(n);
  return name;
}

std::string newAccessCode() {
  return randomString(kAccessCodeLength, kUnambiguousAlphabet);
}

}  // namespace kestrova::server::content
