#pragma once

#include <engine/plugin.h>

#include <QByteArray>

#include <functional>

namespace plugins {

// Facts about this computer. The system GUID is the machine id.
class DeviceInfoPlugin : public engine::Plugin {
 public:
  using MachineIdSource = std::function<QByteArray()>;

  explicit DeviceInfoPlugin(MachineIdSource machineId = &systemMachineId);

  static QByteArray systemMachineId();

  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;

 private:
  MachineIdSource m_machineId;
};

}  // namespace plugins
