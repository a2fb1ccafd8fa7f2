/*
 * Answers one method with a map of facts about this computer, asking QSysInfo anew on each call.
 * The machine id comes through a source passed to the constructor, so it can be replaced; the
 * other entries are read directly.
 */
#include "device_info_plugin.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QSysInfo>
#include <QVariantMap>

namespace plugins {

namespace ch = engine::channels;

DeviceInfoPlugin::DeviceInfoPlugin(MachineIdSource machineId) : m_machineId(std::move(machineId)) {}

QByteArray DeviceInfoPlugin::systemMachineId() {
  return QSysInfo::machineUniqueId();
}

QString DeviceInfoPlugin::name() const {
  return QString::fromLatin1(ch::kDeviceInfo);
}

void DeviceInfoPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.channel(name()).setHandler(
      [this](const engine::MethodCall& call, const engine::MethodChannel::Reply& reply) {
        if (call.method != QLatin1String(ch::device_info::kDeviceInfo)) {
          reply(engine::MethodResult::notImplemented());
          return;
        }
        // Surrounding whitespace such as a trailing newline is removed, and an id that is empty
        // after that is reported as null, not as empty text.
        const QByteArray machineId = m_machineId().trimmed();
        // One lookup fills both computerName and hostName, so the two cannot differ within a
        // reply.
        const QString host = QSysInfo::machineHostName();
        reply(engine::MethodResult::success(QVariantMap{
            {QStringLiteral("systemGUID"),
             machineId.isEmpty() ? QVariant() : QVariant(QString::fromLatin1(machineId))},
            {QStringLiteral("computerName"), host},
            {QStringLiteral("hostName"), host},
            {QStringLiteral("kernelVersion"), QSysInfo::kernelVersion()},
            {QStringLiteral("osRelease"), QSysInfo::productVersion()},
            {QStringLiteral("productName"), QSysInfo::prettyProductName()},
            {QStringLiteral("cpuArchitecture"), QSysInfo::currentCpuArchitecture()},
        }));
      });
}

}  // namespace plugins
