#pragma once

// Checks of outside input shared by every service.

#include <grpcpp/support/status.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::server {

// The longest text field any request may carry (descriptions, comments, values), in characters.
inline constexpr std::size_t kMaxTextLength = 10000;

// Characters (Unicode code points) of UTF-8 text: every byte but the continuation bytes starts
// one. The wire carries only valid UTF-8 in string fields.
inline std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Whether `text` has more than `limit` characters (not bytes: "é" is one character, two bytes).
inline bool tooLong(std::string_view text, std::size_t limit = kMaxTextLength) {
  return text.size() > limit && characterCount(text) > limit;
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
