#pragma once

// Secrets: password hashing, random identifiers and codes, digests. All randomness comes from
// libsodium. Thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::server {

// Initialises libsodium; called once at start-up (and harmless to call again).
void initCrypto();

// argon2id in libsodium's self-describing text form. Slow on purpose (tens of milliseconds and
// 64 MiB); the number of hashings running at once is limited, so a burst of logins cannot exhaust
// memory.
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view encodedHash, std::string_view password);

// 256 random bits as 64 lower-case hex characters: login tokens and session identifiers.
std::string randomToken();
// `digits` random decimal digits (uniform), e.g. the 6-digit e-mail codes.
std::string randomDigits(int digits);
// `length` characters drawn uniformly from `alphabet`.
std::string randomString(int length, std::string_view alphabet);
// Upper-case letters and digits without the look-alikes 0/O, 1/I/L.
inline constexpr std::string_view kUnambiguousAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// A fresh invitation code (10 unambiguous characters).
std::string newInvitationCode();
// A password for generated accounts: 16 characters with letters and digits (meets the client's
// password rule).
std::string generatePassword();

// SHA-256 digest (32 bytes): what the database keeps of tokens, session identifiers and codes.
std::vector<std::uint8_t> sha256(std::string_view data);

// Compares in time independent of where the inputs differ.
bool equalConstantTime(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace kestrova::server
