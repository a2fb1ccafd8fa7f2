#pragma once

#include <QCoro/QCoroTask>
#include <QSizeF>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// The host window's size limits. UI thread; must not outlive the engine.
class WindowControl {
 public:
  explicit WindowControl(engine::Engine& engine);

  // Sent without waiting; a failure (no window) is ignored.
  void setMinWindowSize(double width, double height);
  // Throws PlatformError when there is no window or no plug-in.
  QCoro::Task<QSizeF> windowSize();

 private:
  engine::MethodChannel& m_channel;
};

}  // namespace platform
