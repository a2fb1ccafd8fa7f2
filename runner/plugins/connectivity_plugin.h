#pragma once

#include <engine/plugin.h>

#include <QNetworkInterface>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace plugins {

// Reports the kinds of network link that are up. The system offers no change signal that covers
// every link type, so the plug-in polls and notifies only when the list differs.
class ConnectivityPlugin : public engine::Plugin {
 public:
  // What matters of one network interface.
  struct Link {
    bool up = false;
    bool running = false;
    bool loopback = false;
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    bool wireless = false;  // the kernel reports wireless extensions for it
  };
  using Probe = std::function<QStringList()>;

  // "ethernet" / "wifi" / "other" for one link.
  static QString kindOf(const Link& link);
  // The distinct kinds of the active links in a fixed order, or ["none"].
  static QStringList linkKinds(const QList<Link>& links);
  // linkKinds() of this machine's interfaces.
  static QStringList systemLinkKinds();

  explicit ConnectivityPlugin(Probe probe = &systemLinkKinds,
                              std::chrono::milliseconds interval = std::chrono::seconds(2));
  ~ConnectivityPlugin() override;

  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;

 private:
  Probe m_probe;
  std::chrono::milliseconds m_interval;
  std::unique_ptr<QTimer> m_timer;
  QStringList m_last;  // the list the App last saw
};

}  // namespace plugins
