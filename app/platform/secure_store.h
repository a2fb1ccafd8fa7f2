#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// Secrets (the login token) in the system keychain. Where there is no keychain, nothing is kept.
// The keychain may answer late (it may ask the user first) or never. Each call is made on the
// plug-in's channel before its task first suspends and uses nothing of the store afterwards, so a
// caller may drop the task or destroy the store while the call is pending.
// UI thread; must not outlive the engine.
class SecureStore {
 public:
  explicit SecureStore(engine::Engine& engine);

  // nullopt when nothing is stored or there is no keychain. Throws PlatformError when the
  // keychain fails in another way.
  QCoro::Task<std::optional<QString>> read(QString key);
  // false when the value was not kept (no keychain, or the keychain failed).
  QCoro::Task<bool> write(QString key, QString value);
  // false when the value may still be stored.
  QCoro::Task<bool> remove(QString key);

 private:
  engine::MethodChannel& m_channel;
};

}  // namespace platform
