#pragma once

// Settings over a fake preferences plug-in that starts from `stored` and records every write, for
// screens that read and write the settings.

#include "test_support.h"

#include "core/global_settings/global_settings.h"
#include "platform/preferences_store.h"
#include "translations/localization.h"

#include <engine/plugin_channels.h>

#include <QVariantMap>

#include <memory>

struct SettingsFixture {
  explicit SettingsFixture(QVariantMap stored = {}, std::optional<UserRole> role = {}) {
    if (!stored.contains(QStringLiteral("locale"))) stored.insert(QStringLiteral("locale"), "en");
    testing_support::fakePreferences(
        engine, stored,
        [this](const QString& key, const QVariant& value) { writes.insert(key, value); });
    store = testing_support::runTask(platform::PreferencesStore::open(engine));
    settings = std::make_unique<GlobalSettings>(*store);
    localization = std::make_unique<Localization>(*store);
    if (role) {
      AuthCredentials credentials;
      credentials.role = *role;
      settings->setCredentials(credentials);
    }
  }

  engine::Engine engine;
  std::unique_ptr<platform::PreferencesStore> store;
  std::unique_ptr<GlobalSettings> settings;
  std::unique_ptr<Localization> localization;
  QVariantMap writes;  // the last value written under each key
};
