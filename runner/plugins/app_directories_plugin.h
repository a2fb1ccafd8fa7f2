#pragma once

#include <engine/plugin.h>

namespace plugins {

// The folders where the application keeps its files, following the XDG base directories. Each
// folder is created on request.
class AppDirectoriesPlugin : public engine::Plugin {
 public:
  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;
};

}  // namespace plugins
