#pragma once

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

enum class SystemCursor {
  Basic,
  Click,
  Text,
  Forbidden,
  Grab,
  Grabbing,
  Move,
  ResizeUpLeftDownRight,
  ResizeUpRightDownLeft,
  ResizeLeftRight,
  ResizeUpDown,
  Precise,
  None,
};

// The system cursor over the host window. UI thread; must not outlive the engine.
class MouseCursor {
 public:
  explicit MouseCursor(engine::Engine& engine);

  // Sent without waiting; a failure is ignored (the cursor simply stays).
  void activate(SystemCursor kind);

 private:
  engine::MethodChannel& m_channel;
};

}  // namespace platform
