#pragma once

// Registers the host's native plug-ins with the engine, in the order App expects.

namespace engine {
class Engine;
}

// The nine platform plug-ins: connectivity, window size, device information, mouse cursor,
// network information, package information, application directories, preferences store and URL
// launcher.
void RegisterGeneratedPlugins(engine::Engine& registry);

// The services the engine provides beside the plug-ins: clipboard, then secure store.
void RegisterEngineServices(engine::Engine& registry);
