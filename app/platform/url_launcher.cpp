/*
 * Passes links to the URL launcher channel; both public methods go through ask(), which reduces
 * the answer to a bool.
 */
#include "platform/url_launcher.h"

#include "platform/invoke_channel.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QVariantMap>

namespace platform {

namespace ch = engine::channels;

namespace {

// Built outside the coroutine: g++ 12 miscompiles QStringLiteral in a braced list there.
QVariantMap arguments(const QUrl& url) {
  // Sent percent-encoded, so a space in a path travels as "%20".
  return {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
}

}  // namespace

UrlLauncher::UrlLauncher(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kUrlLauncher))) {}

QCoro::Task<bool> UrlLauncher::canLaunch(QUrl url) {
  return ask(QString::fromLatin1(ch::url_launcher::kCanLaunch), std::move(url));
}

QCoro::Task<bool> UrlLauncher::launch(QUrl url) {
  return ask(QString::fromLatin1(ch::url_launcher::kLaunch), std::move(url));
}

QCoro::Task<bool> UrlLauncher::ask(QString method, QUrl url) {
  const engine::MethodResult result = co_await invokeChannel(m_channel, method, arguments(url));
  // Only a real boolean true counts. Without the type test, toBool() would also accept values such
  // as the number 1 or the text "true".
  co_return result.ok() && result.value.typeId() == QMetaType::Bool&& result.value.toBool();
}

}  // namespace platform
