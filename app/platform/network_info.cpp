/*
 * Asks the network channel for Wi-Fi details; the public methods differ only in the method name
 * they give to text().
 */
#include "platform/network_info.h"

#include "platform/invoke_channel.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

namespace platform {

namespace ch = engine::channels;

NetworkInfo::NetworkInfo(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kNetworkInfo))) {}

// Not a coroutine itself: it hands on the task made by text().
QCoro::Task<std::optional<QString>> NetworkInfo::wifiName() {
  return text(QString::fromLatin1(ch::network_info::kWifiName));
}

QCoro::Task<std::optional<QString>> NetworkInfo::wifiIPv4() {
  return text(QString::fromLatin1(ch::network_info::kWifiIPv4));
}

QCoro::Task<std::optional<QString>> NetworkInfo::wifiIPv6() {
  return text(QString::fromLatin1(ch::network_info::kWifiIPv6));
}

// `method` is taken by value so that the coroutine keeps its own copy across the suspension.
QCoro::Task<std::optional<QString>> NetworkInfo::text(QString method) {
  const QString channel = m_channel.name();
  // valueOf() throws for failed calls first; optionalText() then gives nullopt for null and throws
  // for other types.
  co_return optionalText(valueOf(co_await invokeChannel(m_channel, method), channel, method),
                         channel, method);
}

}  // namespace platform
