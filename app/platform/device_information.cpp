/*
 * Fetches the device facts as one map, and picks a usable system GUID out of such a map without
 * another call.
 */
#include "platform/device_information.h"

#include "platform/invoke_channel.h"

#include "core/async/errors.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

namespace platform {

namespace ch = engine::channels;

DeviceInformation::DeviceInformation(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kDeviceInfo))) {}

QCoro::Task<QVariantMap> DeviceInformation::deviceInfo() {
  const QString channel = m_channel.name();
  const QString method = QString::fromLatin1(ch::device_info::kDeviceInfo);
  const QVariant value = valueOf(co_await invokeChannel(m_channel, method), channel, method);
  // valueOf() has already thrown for failed calls; this catches a successful answer of the wrong
  // type, which toMap() would turn into an empty map.
  if (value.typeId() != QMetaType::QVariantMap) {
    throw PlatformError(QStringLiteral("bad_answer"),
                        QStringLiteral("%1 %2: expected a map").arg(channel, method));
  }
  co_return value.toMap();
}

std::optional<QString> DeviceInformation::systemGuid(const QVariantMap& info) {
  const QVariant guid = info.value(QStringLiteral("systemGUID"));
  if (guid.typeId() != QMetaType::QString) return std::nullopt;
  // Trimmed before the empty test, so a GUID of blanks alone counts as missing and " ab \n" gives
  // "ab".
  const QString text = guid.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace platform
