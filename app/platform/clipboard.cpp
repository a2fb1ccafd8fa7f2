/*
 * Reads and writes clipboard text over the engine's clipboard channel; a read awaits the answer, a
 * write does not.
 */
#include "platform/clipboard.h"

#include "platform/invoke_channel.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QVariantMap>

namespace platform {

namespace ch = engine::channels;

Clipboard::Clipboard(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kClipboard))) {}

QCoro::Task<std::optional<QString>> Clipboard::text() {
  const engine::MethodResult result =
      co_await invokeChannel(m_channel, QString::fromLatin1(ch::clipboard::kGetText));
  // The type check keeps toString() from converting other values: an answer of 42 would otherwise
  // come back as the text "42".
  if (!result.ok() || result.value.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return result.value.toString();
}

void Clipboard::setText(const QString& text) {
  m_channel.invoke(QString::fromLatin1(ch::clipboard::kSetText),
                   QVariantMap{{QStringLiteral("text"), text}});
}

}  // namespace platform
