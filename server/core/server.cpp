/*
 * Runs the server from start-up to shutdown and answers the exit code: 2 for an unusable
 * certificate folder, 1 for other start-up failures handled here, 0 after a stop signal.
 * Certificates, database and outbox come first, because the services built next refer to them. The
 * services collect in a ServiceRegistry, and each port role then gets its own TLS server with the
 * services of that role. The order of the locals in runServer matters: they are destroyed in
 * reverse, so the servers go before the services, outbox and database they use.
 */
#include "server/core/server.h"

#include "server/core/auth_service.h"
#include "server/core/crypto.h"
#include "server/core/database.h"
#include "server/core/outbox.h"
#include "server/core/request_log.h"
#include "server/core/serving_limits.h"
#include "server/core/status_service.h"
#include "server/core/validation.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <sstream>

namespace kestrova::server {

const char* portRoleName(PortRole role) {
  switch (role) {
    case PortRole::Image: return "image";
    case PortRole::Info: return "info";
    case PortRole::Check: return "check";
    case PortRole::Auth: return "auth";
    case PortRole::Control: return "control";
  }
  // Outside the switch instead of in a default, so the compiler can warn when a new role has no
  // case.
  return "?";
}

void ServiceRegistry::add(PortRole role, std::unique_ptr<grpc::Service> service) {
  m_services[role].push_back(std::move(service));
}

const std::vector<std::unique_ptr<grpc::Service>>& ServiceRegistry::services(PortRole role) const {
  // A role without services still needs something to refer to; a temporary would be gone when the
  // caller reads it.
  static const std::vector<std::unique_ptr<grpc::Service>> none;
  auto it = m_services.find(role);
  return it == m_services.end() ? none : it->second;
}

namespace {

bool readFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  // An empty file counts as a failure, so an empty PEM file is reported at start-up like one that
  // cannot be opened.
  return !out.empty();
}

std::string hostPort(const std::string& address, int port) {
  const bool v6 = address.find(':') != std::string::npos && !address.starts_with('[');
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

int runServer(const ServerOptions& options, const std::vector<RegisterServicesFn>& parts) {
  initCrypto();
  // Every client connection, database connection and open slide holds a file.
  const long files = raiseOpenFileLimit();
  logLine("kestrova-server: open files: up to " +
          (files < 0 ? std::string("unlimited") : std::to_string(files)));

  grpc::SslServerCredentialsOptions ssl(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  {
    std::string ca, key, cert;
    const auto dir = options.certDir;
    // The empty folder is tested first: joined with a file name, it would give a relative path and
    // read from the working directory.
    if (dir.empty() || !readFile(dir / "ca-cert.pem", ca) ||
        !readFile(dir / "server-key.pem", key) || !readFile(dir / "server-cert.pem", cert)) {
      logLine("kestrova-server: the certificate folder '" + dir.string() +
              "' must hold server-cert.pem, server-key.pem and ca-cert.pem (--cert-dir)");
      return 2;
    }
    ssl.pem_root_certs = ca;  // client certificates must chain to this CA
    ssl.pem_key_cert_pairs.push_back({key, cert});
  }

  std::unique_ptr<Database> db;
  try {
    PoolLimits pool;
    pool.maxConnections = options.limits.databaseConnections;
    db = Database::open(options.databasePath, pool);
    // Sessions long past their end and dead codes only take room.
    const auto now = unixNow();
    // Rows stay for 30 days (2,592,000 s) past their end. A failure in this clean-up also ends the
    // start-up, as it shares the try block with opening the database.
    db->exec("DELETE FROM sessions WHERE expires_at < ?", now - 30 * 24 * 3600);
    db->exec("DELETE FROM confirmation_codes WHERE expires_at < ? AND kind = 1",
             now - 7 * 24 * 3600);
  } catch (const std::exception& e) {
    logLine(std::string("kestrova-server: database: ") + e.what());
    return 1;
  }

  std::unique_ptr<Outbox> outbox;
  try {
    outbox = std::make_unique<Outbox>(options.outboxDir);
  } catch (const std::exception& e) {
    logLine(std::string("kestrova-server: outbox '") + options.outboxDir.string() + "': " + e.what());
    return 1;
  }

  // Holds references only, so the options, database and outbox must outlive every service that
  // keeps it.
  ServerEnv env{options, *db, *outbox};
  ServiceRegistry registry;
  // The core services go in before the parts run, so a part can take one out and put a wrapper in
  // its place.
  registry.add(PortRole::Check, std::make_unique<StatusServiceImpl>(options.latestClientVersion,
                                                                   options.serverVersion));
  registry.add(PortRole::Auth, std::make_unique<AuthServiceImpl>(env));
  try {
    for (const auto& part : parts) part(env, registry);
  } catch (const std::exception& e) {
    logLine(std::string("kestrova-server: start-up failed: ") + e.what());
    return 1;
  }

  // Every thread gRPC starts inherits this mask, so only sigwait below sees the signals.
  sigset_t stopSignals;
  // Must come before StallWatch and the servers start their threads. A signal that arrives while
  // the ports are being opened stays pending until sigwait collects it.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Declared before the servers and so destroyed after them: the watcher thread keeps running
  // until they are gone.
  StallWatch stalls(options.limits.stalledStream);
  std::vector<std::unique_ptr<grpc::Server>> servers;
  std::string ports;
  for (PortRole role : kAllPortRoles) {
    grpc::ServerBuilder builder;
    int selected = 0;
    const std::string target = hostPort(options.address, options.port(role));
    builder.AddListeningPort(target, grpc::SslServerCredentials(ssl), &selected);
    // The builder gets a bare pointer; the registry stays the owner.
    for (const auto& service : registry.services(role)) builder.RegisterService(service.get());
    applyServingLimits(builder, options.limits, portRoleName(role));
    std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> logs;
    logs.push_back(makeRequestLogFactory());
    logs.push_back(stalls.factory());
    builder.experimental().SetInterceptorCreators(std::move(logs));
    auto server = builder.BuildAndStart();
    // gRPC sets selected to the bound port and leaves it 0 when binding fails, so both results are
    // checked.
    if (!server || selected == 0) {
      logLine("kestrova-server: cannot listen on " + target + " (" + portRoleName(role) + ")");
      for (auto& s : servers) s->Shutdown();
      return 1;
    }
    servers.push_back(std::move(server));
    ports += " " + std::to_string(selected) + " " + portRoleName(role) + ",";
  }
  // Drops the comma after the last role. With base port 9000 the list begins " 9001 image, 9002
  // info".
  ports.pop_back();
  logLine("kestrova-server: serving on " + options.address + " ports" + ports);
  logLine("kestrova-server: limits: " + std::to_string(options.limits.threadsPerPort) +
          " threads per port, " + std::to_string(options.limits.streamsPerConnection) +
          " streams per connection, stalled streams ended after " +
          std::to_string(options.limits.stalledStream.count()) + " s, " +
          std::to_string(options.limits.databaseConnections) + " database connections");

  int signal = 0;
  sigwait(&stopSignals, &signal);
  logLine("kestrova-server: stopping");
  // One point in time for all servers: a fresh 3 s for each of the five could add up to 15 s.
  // Calls still running at the deadline are cancelled.
  const auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(3);
  for (auto& s : servers) s->Shutdown(deadline);
  for (auto& s : servers) s->Wait();
  return 0;
}

}  // namespace kestrova::server
