#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// Opens web and mail links in the desktop's programs. UI thread; must not outlive the engine.
class UrlLauncher {
 public:
  explicit UrlLauncher(engine::Engine& engine);

  // false for refused links, on an error answer and without a plug-in.
  QCoro::Task<bool> canLaunch(QUrl url);
  QCoro::Task<bool> launch(QUrl url);

 private:
  QCoro::Task<bool> ask(QString method, QUrl url);

  engine::MethodChannel& m_channel;
};

}  // namespace platform
