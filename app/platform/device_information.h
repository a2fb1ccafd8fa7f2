#pragma once

#include <QCoro/QCoroTask>
#include <QVariantMap>

#include <optional>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// Facts about this computer. UI thread; must not outlive the engine.
class DeviceInformation {
 public:
  explicit DeviceInformation(engine::Engine& engine);

  // The plug-in's map (keys "systemGUID", "computerName", "hostName", "kernelVersion",
  // "osRelease", "productName", "cpuArchitecture"). Throws PlatformError on an error answer or a
  // missing plug-in.
  QCoro::Task<QVariantMap> deviceInfo();

  // The system GUID from such a map; nullopt when it is null, missing or empty.
  static std::optional<QString> systemGuid(const QVariantMap& info);

 private:
  engine::MethodChannel& m_channel;
};

}  // namespace platform
