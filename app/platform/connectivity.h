#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

namespace engine {
class Engine;
class MethodChannel;
}  // namespace engine

namespace platform {

// The kinds of network link that are up ("ethernet", "wifi", "other"; "none" alone when offline).
// UI thread; must not outlive the engine.
class Connectivity : public QObject {
  Q_OBJECT

 public:
  explicit Connectivity(engine::Engine& engine, QObject* parent = nullptr);

  // Throws PlatformError on an error answer or a missing plug-in.
  QCoro::Task<QStringList> check();

 Q_SIGNALS:
  // The plug-in saw the list change.
  void changed(const QStringList& kinds);

 private:
  engine::MethodChannel& m_channel;
};

}  // namespace platform
