#pragma once

#include <engine/engine_export.h>
#include <engine/method_channel.h>
#include <engine/plugin.h>

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class QMainWindow;

namespace engine {

// The UI engine of the host/App split: it owns the plug-in registry and the method channels, and
// it is the only object that the host and App share. Lives on the UI thread.
class KESTROVA_ENGINE_EXPORT Engine : public QObject {
  Q_OBJECT

 public:
  explicit Engine(QWidget* window = nullptr, QObject* parent = nullptr);
  ~Engine() override;

  // The registrar under which `plugin` registers itself; the engine keeps the plug-in alive and
  // remembers the order of registration. A second plug-in with a taken name is refused (false).
  bool registerPlugin(std::unique_ptr<Plugin> plugin);
  // Names of the registered plug-ins, in registration order.
  QStringList pluginNames() const;

  // The channel with this name, created on first use.
  MethodChannel& channel(const QString& name);
  QWidget* window() const { return m_window; }

 private:
  QWidget* m_window;
  std::vector<std::unique_ptr<Plugin>> m_plugins;
  QHash<QString, MethodChannel*> m_channels;
};

}  // namespace engine

// What the host hands to App's one exported entry point.
struct KestrovaAppHost {
  engine::Engine* engine;
  QMainWindow* window;
};

// Signature of App's entry point, exported from the App library as `kestrova_app_start`. It starts
// the app on the running event loop and returns 0, or non-zero if the app cannot start.
using KestrovaAppStartFn = int (*)(const KestrovaAppHost* host);
inline constexpr const char* kKestrovaAppEntryPoint = "kestrova_app_start";
