/*
 * Keeps preferences in a local map that answers each read without a channel call. open() fetches
 * all values once and builds the store; afterwards the getters look only at the map. Setters and
 * remove() change the map first, then send the same change to the channel, so a read straight
 * after a write sees the new value.
 */
#include "platform/preferences_store.h"

#include "platform/invoke_channel.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

namespace platform {

namespace ch = engine::channels;

namespace {

// Bool and double are left out on purpose of the type rule: a stored true is not read as 1, nor
// 2.5 as 2.
bool isIntegral(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

}  // namespace

QCoro::Task<std::unique_ptr<PreferencesStore>> PreferencesStore::open(engine::Engine& engine) {
  // A QPointer becomes null when the channel is destroyed, so the store can outlive it.
  QPointer<engine::MethodChannel> channel = &engine.channel(QString::fromLatin1(ch::kPreferences));
  const engine::MethodResult all =
      co_await invokeChannel(*channel, QString::fromLatin1(ch::preferences::kGetAll));
  // A successful answer that is not a map also counts as unreadable.
  const bool readable = all.ok() && all.value.typeId() == QMetaType::QVariantMap;
  // Uses new because std::make_unique cannot reach the private constructor.
  co_return std::unique_ptr<PreferencesStore>(
      new PreferencesStore(channel, readable ? all.value.toMap() : QVariantMap(), readable));
}

PreferencesStore::PreferencesStore(engine::MethodChannel* channel, QVariantMap values,
                                   bool readable)
    : m_channel(channel), m_values(std::move(values)), m_readable(readable) {}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
  // A missing key gives an invalid value, which fails the type test, so here and in the other
  // getters it ends as nullopt.
  const QVariant value = m_values.value(key);
  if (!isIntegral(value)) return std::nullopt;
  return value.toLongLong();
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  const QVariant value = m_values.value(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  const QVariant value = m_values.value(key);
  if (value.typeId() != QMetaType::Bool) return std::nullopt;
  return value.toBool();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  const QVariant value = m_values.value(key);
  // Integers are not widened: a value stored by setInt() as 3 gives nullopt here, not 3.0.
  if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float) {
    return std::nullopt;
  }
  return value.toDouble();
}

void PreferencesStore::setInt(const QString& key, qint64 value) {
  set(ch::preferences::kSetInt, key, value);
}

void PreferencesStore::setString(const QString& key, const QString& value) {
  set(ch::preferences::kSetString, key, value);
}

void PreferencesStore::setBool(const QString& key, bool value) {
  set(ch::preferences::kSetBool, key, value);
}

void PreferencesStore::setDouble(const QString& key, double value) {
  set(ch::preferences::kSetDouble, key, value);
}

void PreferencesStore::remove(const QString& key) {
  m_values.remove(key);
  // With the channel gone, the removal affects the local copy only.
  if (m_channel) {
    m_channel->invoke(QString::fromLatin1(ch::preferences::kRemove),
                      QVariantMap{{QStringLiteral("key"), key}});
  }
}

void PreferencesStore::set(const char* method, const QString& key, const QVariant& value) {
  // Replaces an earlier value even of another type: after setInt("a", 5) and setString("a", "x"),
  // getInt("a") gives nullopt.
  m_values.insert(key, value);
  if (m_channel) {
    m_channel->invoke(QString::fromLatin1(method),
                      QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
  }
}

}  // namespace platform
