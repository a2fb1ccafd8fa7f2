#pragma once

#include <engine/plugin.h>

#include <Qt>

#include <optional>

namespace plugins {

// Shows one of the system's cursors over the main window.
class MouseCursorPlugin : public engine::Plugin {
 public:
  // The shape for a cursor kind of the channel; nullopt for an unknown kind.
  static std::optional<Qt::CursorShape> shapeOf(const QString& kind);

  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;
};

}  // namespace plugins
