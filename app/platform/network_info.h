#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// This computer's Wi-Fi name and addresses; nullopt when unknown. Each throws PlatformError on an
// error answer or a missing plug-in. UI thread; must not outlive the engine.
class NetworkInfo {
 public:
  explicit NetworkInfo(engine::Engine& engine);

  QCoro::Task<std::optional<QString>> wifiName();
  QCoro::Task<std::optional<QString>> wifiIPv4();
  QCoro::Task<std::optional<QString>> wifiIPv6();

 private:
  QCoro::Task<std::optional<QString>> text(QString method);

  engine::MethodChannel& m_channel;
};

}  // namespace platform
