#pragma once

// A small gRPC server on 127.0.0.1 for the wire-layer tests: the status service and the tile
// service's two methods, or a broken server whose every answer is no message of any kind. Its
// behaviour is set by the test; handlers run on gRPC's threads.

#include "core/connection/connection_config.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// The development certificate sets made by the build (scripts/make-dev-certs).
QString devCertsDir();    // the deployment's CA, server and client (KESTROVA_DEV_CERTS)
QString otherCertsDir();  // a second, unrelated CA and its server (KESTROVA_OTHER_CERTS)

struct StreamStep {
  std::chrono::milliseconds delay{0};  // before this message
  std::string data;
  bool error = false;  // the tile's `error` flag
};

// What the server does. The atomics may change while calls run; the rest is set between calls.
struct ServerBehaviour {
  std::atomic<bool> alive{true};
  std::atomic<int> statusCode{0};  // grpc::StatusCode the status methods answer with
  std::atomic<std::chrono::milliseconds::rep> delayMs{0};  // before any unary answer
  std::string latestVersion = "1.0.0";
  std::vector<StreamStep> stream;  // what speedTest sends
  int streamFinalCode = 0;         // status speedTest ends with
};

// One call as the server saw it.
struct SeenCall {
  std::string method;
  std::multimap<std::string, std::string> metadata;  // client metadata, gRPC's own keys left out
  bool cancelled = false;                            // the client cancelled it
  bool deadline = false;                             // the call came with a deadline
};

class TestGrpcServer {
 public:
  // What every method answers: the services' answers, bytes that parse as no message, or a
  // success without any message.
  enum class Answers { services, garbage, nothing };

  // Serves with <certsDir>/server-cert.pem and server-key.pem, trusts <certsDir>/ca-cert.pem for
  // client certificates. Port 0 picks a free port.
  explicit TestGrpcServer(const QString& certsDir, int port = 0,
                          Answers answers = Answers::services);
  ~TestGrpcServer();

  int port() const { return m_port; }
  ServiceConnectionConfig service(const QString& host = QStringLiteral("localhost")) const {
    return {host, m_port, true};
  }
  // Stops listening; in-flight calls are cancelled.
  void shutdown();

  ServerBehaviour& behaviour() { return *m_behaviour; }
  std::vector<SeenCall> calls() const;
  int callCount(const std::string& method) const;

  struct Impl;

 private:
  std::shared_ptr<ServerBehaviour> m_behaviour;
  std::unique_ptr<Impl> m_impl;
  int m_port = 0;
};

}  // namespace testing_support
