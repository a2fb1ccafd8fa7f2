#pragma once

// The slides part of kestrova-server: the image port's TileProvider, and the `Previews` that the
// information services use (published in the registry).

namespace kestrova::server {
struct ServerEnv;
class ServiceRegistry;
}  // namespace kestrova::server

namespace kestrova::server::slides {

void registerServices(ServerEnv& env, ServiceRegistry& registry);

}  // namespace kestrova::server::slides
