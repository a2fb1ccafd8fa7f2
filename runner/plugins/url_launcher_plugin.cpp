/*
 * Answers two channel methods, one that asks whether a link may be opened and one that opens it.
 * Both parse the text strictly and pass it through launchable(), so the two cannot disagree about
 * which links are accepted. Only the launch then calls the opener.
 */
#include "url_launcher_plugin.h"

#include "plugin_support.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QDesktopServices>
#include <QUrl>

namespace plugins {

namespace ch = engine::channels;

bool UrlLauncherPlugin::launchable(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme();  // QUrl lower-cases it
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return !url.host().isEmpty();
  }
  return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

// An empty std::function tests false and is replaced by the desktop's opener.
UrlLauncherPlugin::UrlLauncherPlugin(Opener opener)
    : m_opener(opener ? std::move(opener) : Opener(&QDesktopServices::openUrl)) {}

QString UrlLauncherPlugin::name() const {
  return QString::fromLatin1(ch::kUrlLauncher);
}

void UrlLauncherPlugin::registerWith(engine::PluginRegistrar& registrar) {
  // The handler uses m_opener through this, so the plugin has to outlive it.
  registrar.channel(name()).setHandler(
      [this](const engine::MethodCall& call, const engine::MethodChannel::Reply& reply) {
        const bool launch = call.method == QLatin1String(ch::url_launcher::kLaunch);
        if (!launch && call.method != QLatin1String(ch::url_launcher::kCanLaunch)) {
          reply(engine::MethodResult::notImplemented());
          return;
        }
        const auto text = textArgument(call, QStringLiteral("url"));
        if (!text) {
          reply(badArguments(QStringLiteral("a url is required")));
          return;
        }
        const QUrl url(*text, QUrl::StrictMode);
        if (!launchable(url)) {
          // A refused link is an ordinary false for both methods; errors are kept for a missing
          // argument or an unknown method.
          reply(engine::MethodResult::success(false));
          return;
        }
        reply(engine::MethodResult::success(launch ? m_opener(url) : true));
      });
}

}  // namespace plugins
