/*
 * Asks the platform plug-in for the application's folders: each public method names one request,
 * and path sends it over the shared channel and checks the answer.
 */
#include "platform/app_directories.h"

#include "platform/invoke_channel.h"

#include "core/async/errors.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

namespace platform {

namespace ch = engine::channels;

AppDirectories::AppDirectories(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kAppDirectories))) {}

QCoro::Task<QString> AppDirectories::temporary() {
  return path(QString::fromLatin1(ch::app_directories::kTemporary));
}

QCoro::Task<QString> AppDirectories::applicationSupport() {
  return path(QString::fromLatin1(ch::app_directories::kApplicationSupport));
}

QCoro::Task<QString> AppDirectories::documents() {
  return path(QString::fromLatin1(ch::app_directories::kApplicationDocuments));
}

QCoro::Task<QString> AppDirectories::cache() {
  return path(QString::fromLatin1(ch::app_directories::kApplicationCache));
}

// The method name is taken by value because the coroutine still reads it after the wait, when the
// caller's temporary is gone.
QCoro::Task<QString> AppDirectories::path(QString method) {
  const QString channel = m_channel.name();
  const auto text = optionalText(
      valueOf(co_await invokeChannel(m_channel, method), channel, method), channel, method);
  // A missing and an empty answer both throw, so a caller that gets a result has a non-empty path.
  if (!text || text->isEmpty()) {
    throw PlatformError(QStringLiteral("bad_answer"),
                        QStringLiteral("%1 %2: no path").arg(channel, method));
  }
  co_return *text;
}

}  // namespace platform
