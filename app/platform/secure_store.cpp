/*
 * Reads, writes and deletes secrets by key over the secure store channel. The three calls treat
 * failure differently: read() separates a missing keychain from other errors, which it throws,
 * while write() and remove() reduce each answer to success or not.
 */
#include "platform/secure_store.h"

#include "platform/invoke_channel.h"

#include "core/async/errors.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

namespace platform {

namespace ch = engine::channels;

namespace {

// Built outside the coroutines: g++ 12 miscompiles QStringLiteral in a braced list there.
QVariantMap arguments(const QString& key, const std::optional<QString>& value = std::nullopt) {
  QVariantMap map{{QStringLiteral("key"), key}};
  // Only write() passes a value. An empty string is still sent, since the optional then holds
  // something.
  if (value) map.insert(QStringLiteral("value"), *value);
  return map;
}

}  // namespace

SecureStore::SecureStore(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kSecureStore))) {}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
  // Taken before the await, because the store may be destroyed while the keychain is still waiting
  // for the user.
  const QString channel = m_channel.name();
  const QString method = QString::fromLatin1(ch::secure_store::kRead);
  const engine::MethodResult result = co_await invokeChannel(m_channel, method, arguments(key));
  // These two answers mean that there is no keychain, so they must be caught before valueOf(),
  // which would throw for both.
  const bool noKeychain = result.kind == engine::MethodResult::Kind::NotImplemented ||
                          (result.kind == engine::MethodResult::Kind::Error &&
                           result.errorCode == QLatin1String(ch::secure_store::kUnavailable));
  if (noKeychain) co_return std::nullopt;
  co_return optionalText(valueOf(result, channel, method), channel, method);
}

QCoro::Task<bool> SecureStore::write(QString key, QString value) {
  const engine::MethodResult result = co_await invokeChannel(
      m_channel, QString::fromLatin1(ch::secure_store::kWrite), arguments(key, value));
  co_return result.ok();
}

QCoro::Task<bool> SecureStore::remove(QString key) {
  const engine::MethodResult result = co_await invokeChannel(
      m_channel, QString::fromLatin1(ch::secure_store::kDelete), arguments(key));
  // The answer's value is ignored; an error or an absent plug-in gives false.
  co_return result.ok();
}

}  // namespace platform
