#pragma once

// One line on stderr per finished request: time, method path, status code, duration. Requests
// and metadata are never printed, so no password, token, session identifier or code can reach
// the log. Lines of concurrent requests never interleave.

#include <grpcpp/support/server_interceptor.h>

#include <memory>
#include <string_view>

namespace kestrova::server {

std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface> makeRequestLogFactory();

// Writes one whole line to stderr (a log line of the server's own, e.g. at start-up).
void logLine(std::string_view line);

}  // namespace kestrova::server
