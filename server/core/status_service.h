#pragma once

// StatusService (role "check"): liveness and the latest client version. No session needed.
// Handlers run on gRPC worker threads.

#include "status_service.grpc.pb.h"

#include <string>

namespace kestrova::server {

class StatusServiceImpl final : public StatusService::Service {
 public:
  explicit StatusServiceImpl(std::string latestVersion) : m_latestVersion(std::move(latestVersion)) {}

  grpc::Status getStatus(grpc::ServerContext*, const google::protobuf::Empty*,
                         StatusResponse* response) override;
  grpc::Status getLatestVersion(grpc::ServerContext*, const google::protobuf::Empty*,
                                VersionResponse* response) override;

 private:
  const std::string m_latestVersion;
};

}  // namespace kestrova::server
