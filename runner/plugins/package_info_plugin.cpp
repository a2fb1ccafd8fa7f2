/*
 * Answers a single method with a fixed map of names and version strings, and any other with
 * notImplemented. The version and build number come from macros, so they are set when the code is
 * compiled.
 */
#include "package_info_plugin.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QVariantMap>

namespace plugins {

namespace ch = engine::channels;

QString PackageInfoPlugin::name() const {
  return QString::fromLatin1(ch::kPackageInfo);
}

void PackageInfoPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.channel(name()).setHandler(
      [](const engine::MethodCall& call, const engine::MethodChannel::Reply& reply) {
        if (call.method != QLatin1String(ch::package_info::kGetAll)) {
          reply(engine::MethodResult::notImplemented());
          return;
        }
        // Both macros must expand to string literals, as QStringLiteral needs one; the build
        // number is therefore text too.
        reply(engine::MethodResult::success(QVariantMap{
            {QStringLiteral("appName"), QStringLiteral("Kestrova")},
            {QStringLiteral("packageName"), QStringLiteral("kestrova")},
            {QStringLiteral("version"), QStringLiteral(KESTROVA_VERSION)},
            {QStringLiteral("buildNumber"), QStringLiteral(KESTROVA_BUILD_NUMBER)},
        }));
      });
}

}  // namespace plugins
