#include "app_directories_plugin.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QDir>
#include <QStandardPaths>

#include <optional>

namespace plugins {

namespace ch = engine::channels;

namespace {

// Not QStandardPaths::AppDataLocation: that follows whatever names the host gave
// QCoreApplication, and these folders must not move if those change.
const QString kFolder = QStringLiteral("kestrova");

// The folder for a method (empty when the system has no such location), or nullopt for an
// unknown method.
std::optional<QString> pathFor(const QString& method) {
  const auto location = [](QStandardPaths::StandardLocation l, const QString& sub = {}) {
    const QString base = QStandardPaths::writableLocation(l);
    return base.isEmpty() || sub.isEmpty() ? base : base + u'/' + sub;
  };
  if (method == QLatin1String(ch::app_directories::kTemporary))
    return location(QStandardPaths::TempLocation);
  if (method == QLatin1String(ch::app_directories::kApplicationSupport))
    return location(QStandardPaths::GenericDataLocation, kFolder);
  if (method == QLatin1String(ch::app_directories::kApplicationDocuments))
    return location(QStandardPaths::DocumentsLocation);
  if (method == QLatin1String(ch::app_directories::kApplicationCache))
    return location(QStandardPaths::GenericCacheLocation, kFolder);
  return std::nullopt;
}

}  // namespace

QString AppDirectoriesPlugin::name() const {
  return QString::fromLatin1(ch::kAppDirectories);
}

void AppDirectoriesPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.channel(name()).setHandler(
      [](const engine::MethodCall& call, const engine::MethodChannel::Reply& reply) {
        const std::optional<QString> path = pathFor(call.method);
        if (!path) {
          reply(engine::MethodResult::notImplemented());
          return;
        }
        const QString absolute = path->isEmpty() ? QString() : QDir(*path).absolutePath();
        if (absolute.isEmpty() || !QDir().mkpath(absolute)) {
          reply(engine::MethodResult::error(QStringLiteral("unavailable"),
                                            QStringLiteral("cannot create %1").arg(absolute)));
          return;
        }
        reply(engine::MethodResult::success(absolute));
      });
}

}  // namespace plugins
