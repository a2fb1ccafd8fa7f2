/*
 * Owns the registered plug-ins and the channels they talk over. Registering hands the plug-in a
 * registrar that forwards channel requests back to the engine, which creates a channel on first
 * use and returns the same one afterwards.
 */
#include <engine/engine.h>

namespace engine {

Plugin::~Plugin() = default;

PluginRegistrar::PluginRegistrar(Engine& engine, QString pluginName, QWidget* window)
    : m_engine(engine), m_pluginName(std::move(pluginName)), m_window(window) {}

MethodChannel& PluginRegistrar::channel(const QString& name) { return m_engine.channel(name); }

Engine::Engine(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {}

Engine::~Engine() = default;

bool Engine::registerPlugin(std::unique_ptr<Plugin> plugin) {
  if (!plugin) return false;
  const QString name = plugin->name();
  // Names must be unique: a plug-in with a taken name is destroyed here without being registered.
  for (const auto& existing : m_plugins) {
    if (existing->name() == name) return false;
  }
  PluginRegistrar registrar(*this, name, m_window);
  plugin->registerWith(registrar);
  m_plugins.push_back(std::move(plugin));
  return true;
}

QStringList Engine::pluginNames() const {
  QStringList names;
  for (const auto& plugin : m_plugins) names << plugin->name();
  return names;
}

MethodChannel& Engine::channel(const QString& name) {
  auto it = m_channels.find(name);
  // Parented to the engine, which deletes the channel on destruction.
  if (it == m_channels.end()) it = m_channels.insert(name, new MethodChannel(name, this));
  return **it;
}

}  // namespace engine
