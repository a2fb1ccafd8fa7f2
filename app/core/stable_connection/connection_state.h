#pragma once

#include <QString>

#include <optional>

// What the connection watch last saw. An immutable value.
struct KestrovaConnectionState {
  // The machine can reach the internet.
  bool internetConn = true;
  // The server answered the last probe and reported itself alive.
  bool serverConn = true;

  KestrovaConnectionState copyWith(std::optional<bool> internet = std::nullopt,
                                   std::optional<bool> server = std::nullopt) const {
    return {internet.value_or(internetConn), server.value_or(serverConn)};
  }
  bool full() const { return internetConn && serverConn; }

  // "ok", "no internet" or "no connection to server".
  QString toString() const {
    if (!internetConn) return QStringLiteral("no internet");
    if (!serverConn) return QStringLiteral("no connection to server");
    return QStringLiteral("ok");
  }

  bool operator==(const KestrovaConnectionState&) const = default;
};
