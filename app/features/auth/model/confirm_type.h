#pragma once

// What a six-digit code from the e-mail confirms. On the wire (`ResendConfirmRequest.type`) it
// travels as its number.
enum class ConfirmType { signup = 0, passwordRecovery = 1 };

inline int confirmTypeNumber(ConfirmType type) {
  return static_cast<int>(type);
}
