#pragma once

#include <engine/plugin.h>

namespace plugins {

// Minimum and current size of the host's main window.
class WindowSizePlugin : public engine::Plugin {
 public:
  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;
};

}  // namespace plugins
