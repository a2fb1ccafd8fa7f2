/*
 * Both handlers fill their response from strings fixed at construction, so concurrent calls share
 * no changing state, and each ends in OK.
 */
#include "server/core/status_service.h"

namespace kestrova::server {

grpc::Status StatusServiceImpl::getStatus(grpc::ServerContext* context,
                                          const google::protobuf::Empty*,
                                          StatusResponse* response) {
  // gRPC sends initial metadata ahead of the response, so it must be added before the handler
  // returns. With an empty version the entry is left out altogether.
  if (!m_serverVersion.empty()) context->AddInitialMetadata("server-version", m_serverVersion);
  response->set_alive(true);
  response->set_hasunreadmessages(false);
  return grpc::Status::OK;
}

grpc::Status StatusServiceImpl::getLatestVersion(grpc::ServerContext* context,
                                                 const google::protobuf::Empty*,
                                                 VersionResponse* response) {
  if (!m_serverVersion.empty()) context->AddInitialMetadata("server-version", m_serverVersion);
  response->set_version(m_latestVersion);
  return grpc::Status::OK;
}

}  // namespace kestrova::server
