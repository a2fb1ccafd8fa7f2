/*
 * Answers clipboard calls by reading or replacing the plain text of the system clipboard. Each
 * branch replies before the handler returns, so the caller's future is already finished when
 * invoke() hands it back.
 */
#include "clipboard_service.h"

#include "plugin_support.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace plugins {

namespace ch = engine::channels;

QString ClipboardService::name() const {
  return QString::fromLatin1(ch::kClipboard);
}

void ClipboardService::registerWith(engine::PluginRegistrar& registrar) {
  registrar.channel(name()).setHandler(
      [](const engine::MethodCall& call, const engine::MethodChannel::Reply& reply) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (call.method == QLatin1String(ch::clipboard::kGetText)) {
          const QMimeData* data = clipboard->mimeData();
          // A clipboard without text is a success with a null value, which the caller can tell
          // from an empty string.
          reply(engine::MethodResult::success(data && data->hasText() ? QVariant(data->text())
                                                                      : QVariant()));
        } else if (call.method == QLatin1String(ch::clipboard::kSetText)) {
          const auto text = textArgument(call, QStringLiteral("text"));
          // Only a real string is accepted; a number is refused, not converted, and the clipboard
          // keeps its content.
          if (!text) {
            reply(badArguments(QStringLiteral("text is required")));
            return;
          }
          clipboard->setText(*text);
          reply(engine::MethodResult::success());
        } else {
          reply(engine::MethodResult::notImplemented());
        }
      });
}

}  // namespace plugins
