#pragma once

// Small rules of the control services, kept apart so they can be checked on their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::server::content {

// Whether a user of `actorRole` may give `newRole` to a user whose role is `targetRole`:
// admin and developer move users among basic, advanced and expert; root gives any role but root
// to anyone who is not root. Nobody else changes roles.
bool mayChangeRole(int actorRole, int targetRole, int newRole);

// `base` when no name in `taken` equals it, else the first of "base 2", "base 3", … that is free.
std::string uniqueDefaultName(std::string_view base, const std::vector<std::string>& taken);

// A fresh dataset access code: 8 characters without look-alike letters, from libsodium's
// randomness.
inline constexpr int kAccessCodeLength = 8;
std::string newAccessCode();

// The number of uses an issued invitation may carry.
inline constexpr int kMinInviteUses = 1;
inline constexpr int kMaxInviteUses = 50;

}  // namespace kestrova::server::content
