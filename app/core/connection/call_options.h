#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

struct AuthCredentials;

// What a call carries besides its request: metadata entries, nothing else (no deadline, no
// compression; callers limit their own waiting).
struct CallOptions {
  QList<QPair<QByteArray, QByteArray>> metadata;

  bool operator==(const CallOptions&) const = default;
};

// The session's call options: exactly one metadata entry "sid" with the user's session identifier.
class MetadataFromSid {
 public:
  // Carries "sid" even when the identifier is empty.
  static CallOptions buildCallOptions(const AuthCredentials& credentials);
  // No user logged in: no metadata at all (never an empty "sid").
  static CallOptions buildCallOptions(const std::optional<AuthCredentials>& credentials);
};
