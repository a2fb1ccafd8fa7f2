/*
 * Turns session credentials into call metadata; the optional overload forwards to the plain one or
 * answers empty options.
 */
#include "core/connection/call_options.h"

#include "core/user/auth_credentials.h"

CallOptions MetadataFromSid::buildCallOptions(const AuthCredentials& credentials) {
  return {{{QByteArrayLiteral("sid"), credentials.sid.toUtf8()}}};
}

CallOptions MetadataFromSid::buildCallOptions(const std::optional<AuthCredentials>& credentials) {
  return credentials ? buildCallOptions(*credentials) : CallOptions{};
}
