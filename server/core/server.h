#pragma once

// Start-up of kestrova-server: options, the registry through which each part of the server adds
// its gRPC services to the port of their role, and the serving loop.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace grpc {
class Service;
}

namespace kestrova::server {

class Database;
class Outbox;

// The five listening ports: base port + offset.
enum class PortRole { Image = 1, Info = 2, Check = 4, Auth = 5, Control = 6 };
inline constexpr PortRole kAllPortRoles[] = {PortRole::Image, PortRole::Info, PortRole::Check,
                                            PortRole::Auth, PortRole::Control};
const char* portRoleName(PortRole role);  // "image", "info", "check", "auth", "control"
inline int portOffset(PortRole role) { return static_cast<int>(role); }

// Bounds on the work the server takes on (serving_limits.h). Defaults for a two-core machine
// serving a lab: calls are short (a cached tile or a database read takes a few milliseconds), so
// a few dozen threads per port keep both cores busy while some wait on slow readers or on the
// write lock; more would only add memory.
struct ServingLimits {
  // Threads serving calls, per port (gRPC's resource quota). Past it, calls are refused at once
  // with RESOURCE_EXHAUSTED.
  int threadsPerPort = 64;
  // Streams one connection may have open at once; a client past it waits for one to end. Half
  // the thread ceiling, so one connection cannot take a port alone.
  int streamsPerConnection = 32;
  // A call whose response the client has not taken for this long is ended (CANCELLED), freeing
  // its thread.
  std::chrono::seconds stalledStream{30};
  // SQLite connections kept at most (PoolLimits).
  int databaseConnections = 16;
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  int basePort = 9000;
  std::filesystem::path databasePath;  // the SQLite file
  std::vector<std::filesystem::path> slideFolders;
  std::filesystem::path outboxDir;  // one file per e-mail message
  std::uint64_t cacheBudgetBytes = 256ull << 20;  // encoded tiles and previews kept in memory
  std::chrono::seconds sessionLifetime = std::chrono::hours(12);
  std::string latestClientVersion;
  // This server's own version, told to clients with every status answer.
  std::string serverVersion;
  // Holds server-cert.pem, server-key.pem and ca-cert.pem (the CA that client certificates must
  // chain to).
  std::filesystem::path certDir;
  int defaultMagnification = 40;  // Image.magn when a slide does not state its objective power
  ServingLimits limits;

  int port(PortRole role) const { return basePort + portOffset(role); }
};

// What every part of the server shares while serving. Lives as long as the servers.
struct ServerEnv {
  const ServerOptions& options;
  Database& database;
  Outbox& outbox;
};

// Collects the services of each port role before the servers start. Service objects must stay
// alive while serving, so the registry owns them. Parts that share an object (say, a tile cache
// used by two services) publish it with `provide` and look it up with `find`.
class ServiceRegistry {
 public:
  void add(PortRole role, std::unique_ptr<grpc::Service> service);

  template <typename T>
  void provide(std::shared_ptr<T> object) {
    m_objects[std::type_index(typeid(T))] = std::move(object);
  }
  template <typename T>
  std::shared_ptr<T> find() const {
    auto it = m_objects.find(std::type_index(typeid(T)));
    return it == m_objects.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  const std::vector<std::unique_ptr<grpc::Service>>& services(PortRole role) const;

  // Takes the port's service of type T back out, e.g. to register a wrapper around it in its
  // place; null when there is none.
  template <typename T>
  std::unique_ptr<T> take(PortRole role) {
    auto& list = m_services[role];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (auto* found = dynamic_cast<T*>(it->get())) {
        it->release();
        list.erase(it);
        return std::unique_ptr<T>(found);
      }
    }
    return nullptr;
  }

 private:
  std::map<PortRole, std::vector<std::unique_ptr<grpc::Service>>> m_services;
  std::map<std::type_index, std::shared_ptr<void>> m_objects;
};

// Called once, before serving, in this order: core (status, auth), slides, content.
using RegisterServicesFn = std::function<void(ServerEnv&, ServiceRegistry&)>;

// Opens the database and the outbox, registers the services of every part, starts the five
// servers with mutual TLS and serves until SIGINT or SIGTERM. Answers the process exit code.
// Prints one line "kestrova-server: serving on <address> ports …" when every port listens, and
// one line per request afterwards (see request_log.h).
int runServer(const ServerOptions& options, const std::vector<RegisterServicesFn>& parts);

}  // namespace kestrova::server
