/*
 * Wraps libsodium for password hashes, random secrets, digests and comparisons. initCrypto has to
 * succeed before the other functions are used. Hashing and verifying share one process-wide set of
 * slots that bounds their memory, so either may block until another call ends.
 */
#include "server/core/crypto.h"

#include <sodium.h>

#include <algorithm>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace kestrova::server {

namespace {

// Each argon2id hashing takes crypto_pwhash_MEMLIMIT_INTERACTIVE (64 MiB).
std::counting_semaphore<64>& hashingSlots() {
  // One core gives 2 slots, four give 4 and 32 give 8; an unknown count is reported as 0 and gives
  // 2. Eight hashings at once need about 512 MiB.
  static std::counting_semaphore<64> slots(
      static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u)));
  return slots;
}

// Ties the slot to a scope, so it is returned even when hashPassword throws.
struct SlotGuard {
  SlotGuard() { hashingSlots().acquire(); }
  ~SlotGuard() { hashingSlots().release(); }
};

}  // namespace

void initCrypto() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string hashPassword(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  SlotGuard slot;
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  // The text includes salt and cost settings, so verifyPassword needs no other data.
  return out;
}

bool verifyPassword(std::string_view encodedHash, std::string_view password) {
  const std::string hash(encodedHash);  // libsodium wants it NUL-terminated
  SlotGuard slot;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string randomToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // Two hex digits per byte plus the NUL: 65 characters.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

std::string randomString(int length, std::string_view alphabet) {
  std::string out;
  out.reserve(length);
  for (int i = 0; i < length; ++i) {
    // randombytes_uniform avoids the bias of a plain modulo. The alphabet must not be empty.
    out.push_back(alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))]);
  }
  return out;
}

std::string randomDigits(int digits) { return randomString(digits, "0123456789"); }

std::string newInvitationCode() { return randomString(10, kUnambiguousAlphabet); }

std::string generatePassword() {
  static constexpr std::string_view letters = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKMNPQRSTUVWXYZ";
  static constexpr std::string_view digits = "23456789";
  // Every third character a digit: always both letters and digits.
  std::string out;
  // Positions 2, 5, 8, 11 and 14 hold digits, which makes 5 digits and 11 letters.
  for (int i = 0; i < 16; ++i) out += randomString(1, i % 3 == 2 ? digits : letters);
  return out;
}

std::vector<std::uint8_t> sha256(std::string_view data) {
  std::vector<std::uint8_t> out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return out;
}

bool equalConstantTime(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // The size test comes first because sodium_memcmp reads the same length from both buffers.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kestrova::server
