#pragma once

#include <engine/plugin.h>

namespace plugins {

// Addresses of this computer on its network. The Wi-Fi name needs privileges or a network
// manager we do not depend on, so it is always unknown (null).
class NetworkInfoPlugin : public engine::Plugin {
 public:
  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;
};

}  // namespace plugins
