/*
 * Answers the address queries by walking the machine's network interfaces on each call, keeping no
 * state in between. Both address methods share one search and differ only in the protocol asked
 * for. The result is the address as text, or null when no interface has one.
 */
#include "network_info_plugin.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QFileInfo>
#include <QNetworkInterface>

#include <algorithm>
#include <optional>

namespace plugins {

namespace ch = engine::channels;

namespace {

// The first address of the protocol on a running, non-loopback interface, wireless interfaces
// first; link-local addresses only when there is nothing better.
QVariant firstAddress(QAbstractSocket::NetworkLayerProtocol protocol) {
  QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
  // The partition is stable, so each group keeps the system's order: with eth0, wlan0, eth1 and
  // only wlan0 wireless, the search runs wlan0, eth0, eth1.
  std::stable_partition(interfaces.begin(), interfaces.end(), [](const QNetworkInterface& i) {
    return QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(i.name()));
  });
  std::optional<QHostAddress> linkLocal;
  for (const QNetworkInterface& iface : interfaces) {
    const auto flags = iface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack)) {
      continue;
    }
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.protocol() != protocol || ip.isLoopback()) continue;
      if (ip.isLinkLocal()) {
        // Only remembered, since a later entry or interface may still have a better address; the
        // first one found is kept.
        if (!linkLocal) linkLocal = ip;
        continue;
      }
      return ip.toString();
    }
  }
  if (linkLocal) {
    QHostAddress bare = *linkLocal;
    // Drops the interface suffix that a scoped IPv6 address carries after a % sign, leaving the
    // bare address.
    bare.setScopeId({});
    return bare.toString();
  }
  return {};
}

}  // namespace

QString NetworkInfoPlugin::name() const {
  return QString::fromLatin1(ch::kNetworkInfo);
}

void NetworkInfoPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.channel(name()).setHandler(
      [](const engine::MethodCall& call, const engine::MethodChannel::Reply& reply) {
        if (call.method == QLatin1String(ch::network_info::kWifiName)) {
          reply(engine::MethodResult::success());
        } else if (call.method == QLatin1String(ch::network_info::kWifiIPv4)) {
          reply(engine::MethodResult::success(firstAddress(QAbstractSocket::IPv4Protocol)));
        } else if (call.method == QLatin1String(ch::network_info::kWifiIPv6)) {
          reply(engine::MethodResult::success(firstAddress(QAbstractSocket::IPv6Protocol)));
        } else {
          reply(engine::MethodResult::notImplemented());
        }
      });
}

}  // namespace plugins
