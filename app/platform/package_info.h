#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

struct PackageInfoData {
  QString appName;
  QString packageName;
  QString version;
  QString buildNumber;
};

// Name and version of the installed application. UI thread; must not outlive the engine.
class PackageInfo {
 public:
  explicit PackageInfo(engine::Engine& engine);

  // Throws PlatformError on an error answer or a missing plug-in.
  QCoro::Task<PackageInfoData> packageInfo();

 private:
  engine::MethodChannel& m_channel;
};

}  // namespace platform
