#pragma once

// The platform side of the auth tests: a secure store kept in memory behind the secure-store
// channel (`keychain` false answers as a machine without a keychain; `holdWrites` makes writes
// wait, as a keychain that asks the user first), a fixed device identity, and an empty preferences
// store with the settings and the language read from it.

#include "core/device_info/device_info.h"
#include "core/global_settings/global_settings.h"
#include "platform/device_information.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QMap>

namespace testing_support {

struct AuthPlatform {
  static inline const QString kDevice = QStringLiteral("device-0042");

  explicit AuthPlatform(bool keychain = true) : m_keychain(keychain) {
    namespace ch = engine::channels;
    fakeChannel(engine, QString::fromLatin1(ch::kDeviceInfo), [](const engine::MethodCall&) {
      return engine::MethodResult::success(QVariantMap{{QStringLiteral("systemGUID"), kDevice}});
    });
    engine.channel(QString::fromLatin1(ch::kSecureStore))
        .setHandler([this](const engine::MethodCall& call, engine::MethodChannel::Reply reply) {
          if (holdWrites && call.method == QLatin1String(ch::secure_store::kWrite)) {
            heldWrites.push_back([this, call, reply] { reply(answerSecureStore(call)); });
            return;
          }
          reply(answerSecureStore(call));
        });
    testing_support::fakePreferences(engine, {{QStringLiteral("locale"), "en"}});
    runTask(deviceInfo.ensureInitialized());
    preferences = runTask(platform::PreferencesStore::open(engine));
    settings = std::make_unique<GlobalSettings>(*preferences);
    localization = std::make_unique<Localization>(*preferences);
  }

  // Answers the writes held so far.
  void releaseWrites() {
    for (const auto& release : std::exchange(heldWrites, {})) release();
  }

  engine::MethodResult answerSecureStore(const engine::MethodCall& call) {
    namespace ch = engine::channels;
    if (!m_keychain) {
      return engine::MethodResult::error(QString::fromLatin1(ch::secure_store::kUnavailable));
    }
    const QVariantMap args = call.arguments.toMap();
    const QString key = args.value(QStringLiteral("key")).toString();
    if (call.method == QLatin1String(ch::secure_store::kRead)) {
      return engine::MethodResult::success(stored.contains(key) ? QVariant(stored[key])
                                                                : QVariant());
    }
    if (call.method == QLatin1String(ch::secure_store::kWrite)) {
      stored[key] = args.value(QStringLiteral("value")).toString();
      ++writes;
    } else {
      stored.remove(key);
    }
    return engine::MethodResult::success();
  }

  bool m_keychain;
  engine::Engine engine;
  QMap<QString, QString> stored;
  int writes = 0;
  bool holdWrites = false;
  std::vector<std::function<void()>> heldWrites;
  platform::SecureStore secureStore{engine};
  platform::DeviceInformation deviceInformation{engine};
  DeviceInfo deviceInfo{deviceInformation};
  std::unique_ptr<platform::PreferencesStore> preferences;
  std::unique_ptr<GlobalSettings> settings;
  std::unique_ptr<Localization> localization;
};

}  // namespace testing_support
