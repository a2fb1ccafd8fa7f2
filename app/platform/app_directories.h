#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// Absolute paths of the application's folders; each exists once answered. Each throws
// PlatformError when the folder cannot be made or there is no plug-in. UI thread; must not
// outlive the engine.
class AppDirectories {
 public:
  explicit AppDirectories(engine::Engine& engine);

  QCoro::Task<QString> temporary();
  QCoro::Task<QString> applicationSupport();
  QCoro::Task<QString> documents();
  QCoro::Task<QString> cache();

 private:
  QCoro::Task<QString> path(QString method);

  engine::MethodChannel& m_channel;
};

}  // namespace platform
