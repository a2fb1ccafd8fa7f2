#pragma once

// Bounds on the work the server takes on, so that no load (many clients, stalled readers, dead
// peers) can exhaust threads, memory or file descriptors. Past a ceiling a call is refused at once
// (RESOURCE_EXHAUSTED from gRPC, UNAVAILABLE from the database pool) instead of queueing without
// end.

#include "server/core/server.h"

#include <grpcpp/support/server_interceptor.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace grpc {
class ServerBuilder;
}

namespace kestrova::server {

// Adds the limits to one port's builder: the thread quota, the stream limit and keep-alive
// (dead peers are dropped after a minute and a half; connections idle for 10 minutes are
// closed and reopened by the client on its next call).
void applyServingLimits(grpc::ServerBuilder& builder, const ServingLimits& limits,
                        const char* portName);

// Ends calls whose response has waited to be taken by the client longer than the limit. One
// watcher thread for the whole server; `factory()` goes into every port's interceptors.
class StallWatch {
 public:
  explicit StallWatch(std::chrono::milliseconds limit);
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface> factory();

  struct State;  // shared with the interceptors

 private:
  std::shared_ptr<State> m_state;
};

// Raises the soft limit of open files to the hard limit (each connection, slide file and
// database connection holds one) and answers the limit now in force.
long raiseOpenFileLimit();

// The `serve` command's options for the limits above.
QList<QCommandLineOption> servingLimitOptions();
// Reads them; answers an error text when one is malformed.
std::optional<QString> readServingLimits(const QCommandLineParser& parser, ServingLimits& limits);

}  // namespace kestrova::server
