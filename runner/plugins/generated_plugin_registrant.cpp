/*
 * Creates the native plug-ins with their default settings and hands them to the engine, which
 * takes ownership. One function covers the plug-ins, the other the engine services.
 */
#include "generated_plugin_registrant.h"

#include "app_directories_plugin.h"
#include "clipboard_service.h"
#include "connectivity_plugin.h"
#include "device_info_plugin.h"
#include "mouse_cursor_plugin.h"
#include "network_info_plugin.h"
#include "package_info_plugin.h"
#include "preferences_plugin.h"
#include "secure_store_service.h"
#include "url_launcher_plugin.h"
#include "window_size_plugin.h"

#include <engine/engine.h>

// The order of the lines is the order in which pluginNames() lists the plug-ins. Since
// registerPlugin() refuses a taken name, the earlier of two plug-ins sharing a name would win.
void RegisterGeneratedPlugins(engine::Engine& registry) {
  registry.registerPlugin(std::make_unique<plugins::ConnectivityPlugin>());
  registry.registerPlugin(std::make_unique<plugins::WindowSizePlugin>());
  registry.registerPlugin(std::make_unique<plugins::DeviceInfoPlugin>());
  registry.registerPlugin(std::make_unique<plugins::MouseCursorPlugin>());
  registry.registerPlugin(std::make_unique<plugins::NetworkInfoPlugin>());
  registry.registerPlugin(std::make_unique<plugins::PackageInfoPlugin>());
  registry.registerPlugin(std::make_unique<plugins::AppDirectoriesPlugin>());
  registry.registerPlugin(std::make_unique<plugins::PreferencesPlugin>());
  registry.registerPlugin(std::make_unique<plugins::UrlLauncherPlugin>());
}

// The main window calls this after RegisterGeneratedPlugins(), so these names come last.
void RegisterEngineServices(engine::Engine& registry) {
  registry.registerPlugin(std::make_unique<plugins::ClipboardService>());
  registry.registerPlugin(std::make_unique<plugins::SecureStoreService>());
}
