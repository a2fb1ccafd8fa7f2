#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// Plain text on the system clipboard. UI thread; must not outlive the engine.
class Clipboard {
 public:
  explicit Clipboard(engine::Engine& engine);

  // nullopt when the clipboard holds no text, on an error answer and without the service.
  QCoro::Task<std::optional<QString>> text();
  // Sent without waiting.
  void setText(const QString& text);

 private:
  engine::MethodChannel& m_channel;
};

}  // namespace platform
