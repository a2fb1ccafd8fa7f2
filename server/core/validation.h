#pragma once

// Checks of outside input shared by every service.

#include <grpcpp/support/status.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::server {

// The longest text field any request may carry (names, descriptions, comments, values).
inline constexpr std::size_t kMaxTextLength = 10000;

inline bool tooLong(std::string_view text, std::size_t limit = kMaxTextLength) {
  return text.size() > limit;
}

// INVALID_ARGUMENT with `message` (a plain text for the operator, or a catalogue key).
inline grpc::Status invalidArgument(const std::string& message) {
  return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, message);
}

// Seconds since 1970-01-01T00:00:00Z: how the database keeps times.
inline std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kestrova::server
