#pragma once

// StatusService (role "check"): liveness and the latest client version. No session needed.
// Both answers carry the server's own version in the initial-metadata entry "server-version".
// Handlers run on gRPC worker threads.

#include "status_service.grpc.pb.h"

#include <string>

namespace kestrova::server {

class StatusServiceImpl final : public StatusService::Service {
 public:
  StatusServiceImpl(std::string latestVersion, std::string serverVersion)
      : m_latestVersion(std::move(latestVersion)), m_serverVersion(std::move(serverVersion)) {}

  grpc::Status getStatus(grpc::ServerContext*, const google::protobuf::Empty*,
                         StatusResponse* response) override;
  grpc::Status getLatestVersion(grpc::ServerContext*, const google::protobuf::Empty*,
                                VersionResponse* response) override;

 private:
  const std::string m_latestVersion;
  const std::string m_serverVersion;
};

}  // namespace kestrova::server
