#pragma once

// An auth service on 127.0.0.1 whose answers the test scripts: per method a delay, a failure
// status, and the credentials it hands out. It records every request with its metadata. Handlers
// run on gRPC's threads; script it between calls.

#include "core/connection/connection_config.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

struct ScriptedAnswer {
  std::chrono::milliseconds delay{0};
  int statusCode = 0;  // grpc::StatusCode; 0 answers normally
  std::string statusMessage;
};

struct AuthCall {
  std::string method;
  std::string request;  // the request message in protobuf's text format
  std::multimap<std::string, std::string> metadata;
};

class ScriptedAuthServer {
 public:
  // Serves with the development certificates of KESTROVA_DEV_CERTS on a free port.
  ScriptedAuthServer();
  ~ScriptedAuthServer();

  ServiceConnectionConfig service() const { return {QStringLiteral("localhost"), m_port, true}; }
  int port() const { return m_port; }

  // How `method` ("login", "checkAuthSession", …) answers from now on.
  void script(const std::string& method, ScriptedAnswer answer);
  // What the credential-answering methods return.
  void setCredentials(std::string email, std::string fullname, int role, std::string token,
                      std::string sid);
  // What checkAuthSession answers: 0 VALID, 1 INVALID, 2 TOKEN_EXPIRED.
  void setSessionStatus(int status);

  std::vector<AuthCall> calls() const;
  std::vector<AuthCall> calls(const std::string& method) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
  int m_port = 0;
};

}  // namespace testing_support
