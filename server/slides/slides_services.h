#pragma once

// The slides part of kestrova-server: the image port's TileProvider, and the `Previews` that the
// information services use (published in the registry); the tile store's options on the commands
// that fill or read it, and the `warm` command.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kestrova::server {
struct ServerEnv;
struct ServerOptions;
class CommandRegistry;
class ServiceRegistry;
}  // namespace kestrova::server

namespace kestrova::server::slides {

class TileStore;

struct TileStoreSettings {
  std::filesystem::path folder;            // empty: "tile-store" beside the database
  std::uint64_t budgetBytes = 2ull << 30;  // 0: no store
  bool passThrough = true;                 // serve tiles a TIFF holds as asked without decoding
};

// The store the settings name, or null when they turn it off.
std::shared_ptr<TileStore> openTileStore(const ServerOptions& options,
                                         const TileStoreSettings& settings);

void registerServices(ServerEnv& env, ServiceRegistry& registry);
void registerServices(ServerEnv& env, ServiceRegistry& registry, const TileStoreSettings& settings);

// `base` with the tile store's options on serve, add-dataset (also --warm) and sample-library,
// and the warm command. `settings` is filled from the command line before `serve` registers
// the services that read it.
CommandRegistry withSlideCommands(const CommandRegistry& base,
                                  std::shared_ptr<TileStoreSettings> settings);

}  // namespace kestrova::server::slides
