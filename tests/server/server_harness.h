#pragma once

// Runs the real kestrova-server binary for integration tests: a temporary database and outbox, a
// free range of ports on 127.0.0.1, the build's development certificates. Offers mTLS stubs to
// each port role, account and invitation helpers (through the server's own command line), and the
// messages the server "mailed".
//
// Use from the test's thread only. Calls that talk to the server block (they are gRPC sync calls),
// which is what a test wants.

#include "server/core/auth_context.h"
#include "server/core/server.h"

#include "auth_service.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::testing {

using kestrova::server::PortRole;
using namespace std::chrono_literals;

struct OutboxMessage {
  std::string file;
  std::string to;
  std::string subject;
  std::string body;
  // The first run of six digits in the body (the e-mailed code), or empty.
  std::string code() const;
};

struct TestUser {
  std::string email;
  std::string password;
  int role = 0;
};

struct CommandResult {
  int exitCode = -1;
  QString out;
  QString err;
};

class ServerHarness {
 public:
  struct Options {
    std::chrono::seconds sessionLifetime = 12h;
    QStringList extraArgs;  // more `serve` options
  };

  ServerHarness();
  explicit ServerHarness(Options options);
  ~ServerHarness();  // stops the server
  ServerHarness(const ServerHarness&) = delete;
  ServerHarness& operator=(const ServerHarness&) = delete;

  // Initialises the database on first use (root account), starts `serve` and waits until every
  // port answers. Starting again after kill()/stop() reuses the database and the ports. On
  // failure prints the server's log and answers false.
  bool start();
  void stop();  // SIGTERM, then SIGKILL if it lingers
  void kill();  // SIGKILL: no chance to tidy up
  bool running() const;
  // The server process (0 when not running), e.g. to pause it with SIGSTOP / SIGCONT.
  qint64 pid() const;

  int basePort() const { return m_basePort; }
  int port(PortRole role) const { return m_basePort + kestrova::server::portOffset(role); }
  // The port of each service by the name a client's connection settings use ("image", "info",
  // "check", "auth", "control").
  QMap<QString, int> servicePorts() const;
  QString databasePath() const;
  QString outboxDir() const;
  QString certDir() const;
  QString serverLog() const;  // everything the server wrote to stdout and stderr so far

  // A channel to a role's port, with the client certificate (or without it).
  std::shared_ptr<grpc::Channel> channel(PortRole role, bool withClientCertificate = true) const;
  // The same with more channel arguments (e.g. a small flow-control window).
  std::shared_ptr<grpc::Channel> channel(PortRole role, grpc::ChannelArguments args) const;
  template <typename Service>
  std::unique_ptr<typename Service::Stub> stub(PortRole role,
                                                 bool withClientCertificate = true) const {
    return Service::NewStub(channel(role, withClientCertificate));
  }

  // A call context with a 10-s deadline, and with the "sid" metadata when `sid` is not empty.
  static std::unique_ptr<grpc::ClientContext> context(const std::string& sid = {});
  static std::unique_ptr<grpc::ClientContext> contextWithSid(const std::string& sid) {
    return context(sid);
  }

  // Runs `kestrova-server <arguments…>` with this harness' --database, --outbox and --cert-dir.
  CommandResult runCommand(const QStringList& arguments,
                           const QProcessEnvironment& extraEnv = {}) const;

  // A confirmed account of `role` made with the `add-user` command; e-mail generated if empty.
  TestUser createUser(int role, std::string email = {}, bool confirmed = true);
  const TestUser& root() const { return m_root; }
  // An approved invitation with `uses` sign-ups (the `create-invite` command); answers its code.
  std::string createInvitation(int uses);

  // AuthService/login; answers the call's status and fills `out`.
  grpc::Status login(const std::string& email, const std::string& password, UserCredentials* out,
                     const std::string& device = "test-device") const;
  // Logs the user in and answers the session identifier ("" on failure, with a warning).
  std::string loginSid(const TestUser& user, const std::string& device = "test-device") const;

  // The newest message to `address` (case-insensitive), if any.
  std::optional<OutboxMessage> latestMail(const std::string& address) const;
  std::vector<OutboxMessage> allMail() const;  // oldest first

  // Runs one SQL statement directly on the database file (the server may be running). For
  // arranging what cannot be arranged through the wire, e.g. a code that expired. Answers the
  // first column of the first row as text, or "".
  std::string sql(const std::string& statement) const;

 private:
  bool pickPorts();
  bool initialise();
  bool launch();

  Options m_options;
  QTemporaryDir m_dir;
  std::unique_ptr<QProcess> m_process;
  int m_basePort = 0;
  bool m_initialised = false;
  bool m_started = false;  // once started, restarts keep the ports
  TestUser m_root;
  int m_userCounter = 0;
  std::string m_ca, m_clientCert, m_clientKey;
};

}  // namespace kestrova::testing
