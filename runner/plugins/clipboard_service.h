#pragma once

#include <engine/plugin.h>

namespace plugins {

// Plain text on the system clipboard.
class ClipboardService : public engine::Plugin {
 public:
  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;
};

}  // namespace plugins
