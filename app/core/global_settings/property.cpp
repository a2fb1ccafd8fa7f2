/*
 * Builds store keys and gives on/off preferences their integer form: darkMode is kept under
 * "settings::darkMode", where 1 reads as on and 7 as off. The default applies only when the store
 * returns no integer.
 */
#include "core/global_settings/property.h"

#include "platform/preferences_store.h"

QString settingsStorageKey(const QString& key) {
  return QStringLiteral("settings::") + key;
}

std::optional<qint64> readStoredInt(const platform::PreferencesStore& store, const QString& key) {
  return store.getInt(settingsStorageKey(key));
}

BinaryProperty::BinaryProperty(QString key, bool defaultValue,
                               const platform::PreferencesStore& store, QObject* context,
                               std::function<void()> notify)
    : Property<bool>(
          std::move(key), defaultValue, store, [](qint64 stored) { return stored == 1; },
          [](const bool& on) -> qint64 { return on ? 1 : 0; }, context, std::move(notify)) {}
