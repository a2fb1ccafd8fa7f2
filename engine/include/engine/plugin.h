#pragma once

#include <engine/engine_export.h>

#include <QString>

class QWidget;

namespace engine {

class Engine;
class MethodChannel;

// What a plug-in gets when it registers: its channels and the window it serves.
class KESTROVA_ENGINE_EXPORT PluginRegistrar {
 public:
  PluginRegistrar(Engine& engine, QString pluginName, QWidget* window);

  const QString& pluginName() const { return m_pluginName; }
  // The channel with this name, created on first use; owned by the engine.
  MethodChannel& channel(const QString& name);
  // The host's main window; may be null (tests without a window).
  QWidget* window() const { return m_window; }
  Engine& engine() const { return m_engine; }

 private:
  Engine& m_engine;
  QString m_pluginName;
  QWidget* m_window;
};

// The native half of a plug-in. It sets handlers on its channels in `registerWith`; objects it
// needs afterwards are parented to the engine or kept alive by the handlers.
class KESTROVA_ENGINE_EXPORT Plugin {
 public:
  virtual ~Plugin();
  virtual QString name() const = 0;
  virtual void registerWith(PluginRegistrar& registrar) = 0;
};

}  // namespace engine
