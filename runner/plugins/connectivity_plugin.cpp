/*
 * Reports which kinds of network link are active, on request and by notification. A probe yields
 * the list of kinds, and m_last holds the latest one. The channel handler and a timer both update
 * it, and the timer notifies only when a new probe differs. Both capture this, so the plug-in must
 * outlive the calls on its channel.
 */
#include "connectivity_plugin.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QFileInfo>
#include <QTimer>

namespace plugins {

namespace ch = engine::channels;

namespace {

const QString kEthernet = QStringLiteral("ethernet");
const QString kWifi = QStringLiteral("wifi");
const QString kOther = QStringLiteral("other");

bool isWireless(const QString& interfaceName) {
  // Qt reports Wi-Fi adapters on Linux as Ethernet; the kernel marks them in sysfs.
  return QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(interfaceName));
}

}  // namespace

QString ConnectivityPlugin::kindOf(const Link& link) {
  // The wireless flag wins over the type, so a Wi-Fi adapter that Qt reports as Ethernet still
  // counts as wifi.
  if (link.wireless) return kWifi;
  switch (link.type) {
    case QNetworkInterface::Wifi:
      return kWifi;
    case QNetworkInterface::Ethernet:
      return kEthernet;
    default:
      return kOther;
  }
}

QStringList ConnectivityPlugin::linkKinds(const QList<Link>& links) {
  // One slot per kind drops duplicates and fixes the order: a wifi link followed by two ethernet
  // links gives [ethernet, wifi]. The poll compares lists with ==, so a mere reordering would
  // otherwise count as a change.
  bool seen[3] = {false, false, false};
  for (const Link& link : links) {
    if (!link.up || !link.running || link.loopback) continue;
    const QString kind = kindOf(link);
    seen[kind == kEthernet ? 0 : kind == kWifi ? 1 : 2] = true;
  }
  QStringList kinds;
  if (seen[0]) kinds << kEthernet;
  if (seen[1]) kinds << kWifi;
  if (seen[2]) kinds << kOther;
  if (kinds.isEmpty()) kinds << QStringLiteral("none");
  return kinds;
}

QStringList ConnectivityPlugin::systemLinkKinds() {
  QList<Link> links;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    links.append(Link{
        flags.testFlag(QNetworkInterface::IsUp), flags.testFlag(QNetworkInterface::IsRunning),
        flags.testFlag(QNetworkInterface::IsLoopBack), iface.type(), isWireless(iface.name())});
  }
  return linkKinds(links);
}

ConnectivityPlugin::ConnectivityPlugin(Probe probe, std::chrono::milliseconds interval)
    : m_probe(std::move(probe)), m_interval(interval) {}

ConnectivityPlugin::~ConnectivityPlugin() = default;

QString ConnectivityPlugin::name() const {
  return QString::fromLatin1(ch::kConnectivity);
}

void ConnectivityPlugin::registerWith(engine::PluginRegistrar& registrar) {
  engine::MethodChannel& channel = registrar.channel(name());
  channel.setHandler(
      [this](const engine::MethodCall& call, const engine::MethodChannel::Reply& reply) {
        if (call.method != QLatin1String(ch::connectivity::kCheck)) {
          reply(engine::MethodResult::notImplemented());
          return;
        }
        // The caller now knows the current list, so the next poll compares against it.
        m_last = m_probe();
        reply(engine::MethodResult::success(m_last));
      });

  // Takes the baseline before polling starts, so the first tick does not announce links that were
  // already there.
  m_last = m_probe();
  m_timer = std::make_unique<QTimer>();
  m_timer->setInterval(m_interval);
  // With the channel as context object, the connection ends when the channel is destroyed.
  QObject::connect(m_timer.get(), &QTimer::timeout, &channel, [this, &channel] {
    const QStringList kinds = m_probe();
    if (kinds == m_last) return;
    m_last = kinds;
    channel.notify(QString::fromLatin1(ch::connectivity::kChanged), kinds);
  });
  m_timer->start();
}

}  // namespace plugins
