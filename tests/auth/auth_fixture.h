#pragma once

// The platform side of the auth tests: a secure store behind the secure-store channel, a fixed
// device identity, and an empty preferences store (every write recorded) with the settings and the
// language read from it. The secure store keeps secrets in memory, or behaves as a desktop's
// keychain may: none at all, one that refuses, or one that asks the user first and so answers
// late or never (every call held until `answerHeld`).

#include "core/device_info/device_info.h"
#include "core/global_settings/global_settings.h"
#include "platform/device_information.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QList>
#include <QMap>
#include <QPair>

#include <algorithm>
#include <utility>
#include <vector>

namespace testing_support {

enum class Keychain {
  present,     // keeps secrets in memory
  none,        // answers as a machine without a keychain
  refusing,    // fails every call (access denied, a prompt cancelled)
  writesWait,  // answers reads, holds writes (no keyring yet: storing asks to create one)
  silent,      // holds every call (a prompt nobody answers)
};

struct AuthPlatform {
  static inline const QString kDevice = QStringLiteral("device-0042");

  explicit AuthPlatform(Keychain keychain = Keychain::present) : keychain(keychain) {
    namespace ch = engine::channels;
    fakeChannel(engine, QString::fromLatin1(ch::kDeviceInfo), [](const engine::MethodCall&) {
      return engine::MethodResult::success(QVariantMap{{QStringLiteral("systemGUID"), kDevice}});
    });
    engine.channel(QString::fromLatin1(ch::kSecureStore))
        .setHandler([this](const engine::MethodCall& call, engine::MethodChannel::Reply reply) {
          const bool hold = this->keychain == Keychain::silent ||
                            (this->keychain == Keychain::writesWait &&
                             call.method != QLatin1String(ch::secure_store::kRead));
          if (hold) {
            held.push_back({call, std::move(reply)});
            return;
          }
          reply(answerSecureStore(call));
        });
    testing_support::fakePreferences(engine, {{QStringLiteral("locale"), "en"}},
                                     [this](const QString& key, const QVariant& value) {
                                       preferenceWrites.append({key, value});
                                     });
    runTask(deviceInfo.ensureInitialized());
    preferences = runTask(platform::PreferencesStore::open(engine));
    settings = std::make_unique<GlobalSettings>(*preferences);
    localization = std::make_unique<Localization>(*preferences);
  }

  // The calls held so far and not answered, by method name.
  int heldCalls(const char* method) const {
    return static_cast<int>(std::count_if(held.begin(), held.end(), [method](const HeldCall& h) {
      return h.call.method == QLatin1String(method);
    }));
  }
  // Answers the held calls as a keychain that keeps secrets does; later calls are answered at once.
  void answerHeld() {
    keychain = Keychain::present;
    for (auto& [call, reply] : std::exchange(held, {})) reply(answerSecureStore(call));
  }

  // Whether any preference written so far holds `text`.
  bool preferencesHold(const QString& text) const {
    return std::any_of(preferenceWrites.begin(), preferenceWrites.end(), [&](const auto& write) {
      return write.first.contains(text) || write.second.toString().contains(text);
    });
  }

  engine::MethodResult answerSecureStore(const engine::MethodCall& call) {
    namespace ch = engine::channels;
    if (keychain == Keychain::none) {
      return engine::MethodResult::error(QString::fromLatin1(ch::secure_store::kUnavailable));
    }
    if (keychain == Keychain::refusing) {
      return engine::MethodResult::error(QStringLiteral("failed"), QStringLiteral("denied"));
    }
    const QVariantMap args = call.arguments.toMap();
    const QString key = args.value(QStringLiteral("key")).toString();
    if (call.method == QLatin1String(ch::secure_store::kRead)) {
      return engine::MethodResult::success(stored.contains(key) ? QVariant(stored[key])
                                                                : QVariant());
    }
    if (call.method == QLatin1String(ch::secure_store::kWrite)) {
      stored[key] = args.value(QStringLiteral("value")).toString();
    } else {
      stored.remove(key);
    }
    return engine::MethodResult::success();
  }

  struct HeldCall {
    engine::MethodCall call;
    engine::MethodChannel::Reply reply;
  };

  Keychain keychain;
  engine::Engine engine;
  QMap<QString, QString> stored;
  std::vector<HeldCall> held;
  QList<QPair<QString, QVariant>> preferenceWrites;
  platform::SecureStore secureStore{engine};
  platform::DeviceInformation deviceInformation{engine};
  DeviceInfo deviceInfo{deviceInformation};
  std::unique_ptr<platform::PreferencesStore> preferences;
  std::unique_ptr<GlobalSettings> settings;
  std::unique_ptr<Localization> localization;
};

}  // namespace testing_support

Q_DECLARE_METATYPE(testing_support::Keychain)
