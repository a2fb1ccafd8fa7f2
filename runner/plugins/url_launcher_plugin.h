#pragma once

#include <engine/plugin.h>

#include <functional>

class QUrl;

namespace plugins {

// Opens web and mail links with the desktop's handlers. Anything else (files, scripts, custom
// schemes) is refused, so App cannot be used to run local programs.
class UrlLauncherPlugin : public engine::Plugin {
 public:
  using Opener = std::function<bool(const QUrl&)>;

  static bool launchable(const QUrl& url);

  // `opener` hands an accepted URL to the desktop (QDesktopServices::openUrl by default).
  explicit UrlLauncherPlugin(Opener opener = {});

  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;

 private:
  Opener m_opener;
};

}  // namespace plugins
