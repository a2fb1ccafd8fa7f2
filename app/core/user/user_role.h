#pragma once

#include <QString>

#include <array>
#include <optional>

// The user's role, in order of rights; on the wire it travels as its number.
enum class UserRole { basic = 0, advanced = 1, expert = 2, admin = 3, developer = 4, root = 5 };

inline constexpr std::array kUserRoles{UserRole::basic,     UserRole::advanced, UserRole::expert,
                                       UserRole::admin,     UserRole::developer, UserRole::root};

// The role with this number, or none for a number outside 0–5.
inline std::optional<UserRole> userRoleFromNumber(int number) {
  if (number < 0 || number >= static_cast<int>(kUserRoles.size())) return std::nullopt;
  return kUserRoles[static_cast<std::size_t>(number)];
}

inline int userRoleNumber(UserRole role) { return static_cast<int>(role); }

inline QString userRoleText(UserRole role) {
  switch (role) {
    case UserRole::basic: return QStringLiteral("basic");
    case UserRole::advanced: return QStringLiteral("advanced");
    case UserRole::expert: return QStringLiteral("expert");
    case UserRole::admin: return QStringLiteral("admin");
    case UserRole::developer: return QStringLiteral("developer");
    case UserRole::root: return QStringLiteral("root");
  }
  return {};
}
