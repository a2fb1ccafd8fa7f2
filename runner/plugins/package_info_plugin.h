#pragma once

#include <engine/plugin.h>

namespace plugins {

// Name and version of the installed application, fixed at build time.
class PackageInfoPlugin : public engine::Plugin {
 public:
  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;
};

}  // namespace plugins
