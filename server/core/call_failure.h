#pragma once

// What a call answers when its handler fails with an exception. A shortage (no database
// connection, no file descriptor, no memory, no thread) refuses that one call with UNAVAILABLE, so
// the client may try again; anything else is INTERNAL. Either way the server logs one line and
// keeps serving.

#include <grpcpp/support/status.h>

#include <string_view>

namespace kestrova::server {

// Call only inside a catch block: classifies the exception being handled, logs
// "<method> failed: <what>" and answers the status for the client.
grpc::Status statusForCurrentException(std::string_view method) noexcept;

grpc::Status unavailable();  // UNAVAILABLE, "the server is short of resources; try again"

// Set by whatever runs short on the calling thread; read (and cleared) when the call's status
// goes out, so that a handler which turned the failure into INTERNAL itself still answers
// UNAVAILABLE.
void noteShortage() noexcept;
bool takeShortage() noexcept;

}  // namespace kestrova::server
