#pragma once

// The content part of kestrova-server: the information services (port "info") and the control
// services (port "control").

namespace kestrova::server {
struct ServerEnv;
class ServiceRegistry;
}  // namespace kestrova::server

namespace kestrova::server::content {

// Needs the slides part registered first for previews; without it previews are empty.
void registerServices(ServerEnv& env, ServiceRegistry& registry);

}  // namespace kestrova::server::content
