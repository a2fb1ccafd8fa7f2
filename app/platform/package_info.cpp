/*
 * Fetches the application's name and version as a map in one call and copies four entries into a
 * plain struct.
 */
#include "platform/package_info.h"

#include "platform/invoke_channel.h"

#include "core/async/errors.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QVariantMap>

namespace platform {

namespace ch = engine::channels;

PackageInfo::PackageInfo(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kPackageInfo))) {}

QCoro::Task<PackageInfoData> PackageInfo::packageInfo() {
  const QString channel = m_channel.name();
  const QString method = QString::fromLatin1(ch::package_info::kGetAll);
  const QVariant value = valueOf(co_await invokeChannel(m_channel, method), channel, method);
  // Without this test toMap() would give an empty map, and the caller would get four empty strings
  // instead of an error.
  if (value.typeId() != QMetaType::QVariantMap) {
    throw PlatformError(QStringLiteral("bad_answer"),
                        QStringLiteral("%1 %2: expected a map").arg(channel, method));
  }
  const QVariantMap map = value.toMap();
  // Single entries are not checked: a missing one becomes an empty string, and a number is
  // converted, so a build number of 42 gives "42".
  co_return PackageInfoData{map.value(QStringLiteral("appName")).toString(),
                            map.value(QStringLiteral("packageName")).toString(),
                            map.value(QStringLiteral("version")).toString(),
                            map.value(QStringLiteral("buildNumber")).toString()};
}

}  // namespace platform
