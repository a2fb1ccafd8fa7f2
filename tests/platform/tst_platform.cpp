// App's platform wrappers against fake plug-ins: what they make of missing plug-ins, error answers
// and odd values.

#include "isolated_environment.h"
#include "test_support.h"

#include "core/async/errors.h"
#include "platform/app_directories.h"
#include "platform/clipboard.h"
#include "platform/connectivity.h"
#include "platform/device_information.h"
#include "platform/invoke_channel.h"
#include "platform/network_info.h"
#include "platform/package_info.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/url_launcher.h"
#include "platform/window_control.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QSignalSpy>

using engine::MethodCall;
using engine::MethodResult;
using testing_support::fakeChannel;
using testing_support::runTask;
namespace ch = engine::channels;

namespace {

// What a wrapper call ended with: its value as text, or "PlatformError:<code>".
template <typename T>
QString outcome(QCoro::Task<T> task) {
  // Only PlatformError becomes text. Any other exception leaves this function, so an unexpected
  // kind of failure can't pass for an expected outcome.
  try {
    T value = runTask(std::move(task));
    // The branches are chosen at compile time because a bool, an optional and a map don't convert
    // to QString in the same way. A new result type falls through to the plain "value" below until
    // it gets a branch.
    if constexpr (std::is_same_v<T, bool>) {
      return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
      // An absent value and a stored text "nullopt" would look the same here, so test data must
      // not use that word as a real answer.
      return value ? *value : "nullopt";
    } else if constexpr (std::is_same_v<T, QString>) {
      return value;
    } else {
      // For maps, sizes and the like, the tests only ask whether the call succeeded, so the
      // content is dropped.
      return "value";
    }
  } catch (const PlatformError& e) {
    return "PlatformError:" + e.code();
  }
}

// Runs the wrapper call named `call` on `engine` and describes its outcome.
QString run(engine::Engine& engine, const QString& call) {
  // The wrapper is a temporary that lives until the end of the full expression. outcome() runs the
  // task to its end within that expression, so the coroutine doesn't outlive the wrapper it was
  // started on.
  if (call == "deviceInfo") return outcome(platform::DeviceInformation(engine).deviceInfo());
  if (call == "packageInfo") return outcome(platform::PackageInfo(engine).packageInfo());
  if (call == "windowSize") return outcome(platform::WindowControl(engine).windowSize());
  if (call == "connectivity") return outcome(platform::Connectivity(engine).check());
  if (call == "wifiIPv4") return outcome(platform::NetworkInfo(engine).wifiIPv4());
  if (call == "cacheDir") return outcome(platform::AppDirectories(engine).cache());
  if (call == "canLaunch")
    return outcome(platform::UrlLauncher(engine).canLaunch(QUrl("https://localhost/")));
  if (call == "launch")
    return outcome(platform::UrlLauncher(engine).launch(QUrl("https://localhost/")));
  if (call == "clipboard") return outcome(platform::Clipboard(engine).text());
  if (call == "secureRead") return outcome(platform::SecureStore(engine).read("token"));
  if (call == "secureWrite") return outcome(platform::SecureStore(engine).write("token", "t"));
  if (call == "secureRemove") return outcome(platform::SecureStore(engine).remove("token"));
  // Preferences don't go through outcome(): open() is expected to yield a store even when reading
  // fails, and the failure shows in readable(). A PlatformError thrown here would not be turned
  // into text.
  if (call == "preferences") {
    const auto store = runTask(platform::PreferencesStore::open(engine));
    return store->readable() ? "readable" : "unreadable";
  }
  // A misspelt name in a data row stops the whole test program instead of being compared as an
  // outcome.
  qFatal("unknown call %s", qPrintable(call));
}

// The tests that fake every plug-in loop over this list. A channel left out would have no handler
// there, and its wrapper would be tested as if the plug-in were missing.
const QStringList kAllChannels{ch::kConnectivity,   ch::kWindowSize,  ch::kDeviceInfo,
                               ch::kMouseCursor,    ch::kNetworkInfo, ch::kPackageInfo,
                               ch::kAppDirectories, ch::kPreferences, ch::kUrlLauncher,
                               ch::kClipboard,      ch::kSecureStore};

}  // namespace

// Each test that needs an engine makes its own, so handlers set for one data row can't answer in
// the next.
class TestPlatform : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The rows show how differently wrappers treat the same three failures: some pass the error on
  // to the caller, others turn it into false, nullopt or an unreadable store.
  void answersWithoutPlugins_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("missing");  // without any plug-in
    QTest::addColumn<QString>("failing");  // every plug-in answers error "boom"
    QTest::addColumn<QString>("silent");   // every plug-in drops its reply
    const QString boom = "PlatformError:boom";
    const QString noAnswer = "PlatformError:no_answer";
    const QString missing = "PlatformError:not_implemented";
    QTest::newRow("device info") << "deviceInfo" << missing << boom << noAnswer;
    QTest::newRow("package info") << "packageInfo" << missing << boom << noAnswer;
    QTest::newRow("window size") << "windowSize" << missing << boom << noAnswer;
    QTest::newRow("connectivity") << "connectivity" << missing << boom << noAnswer;
    QTest::newRow("network address") << "wifiIPv4" << missing << boom << noAnswer;
    QTest::newRow("cache folder") << "cacheDir" << missing << boom << noAnswer;
    // Launching has no error path for the caller: even the code "boom" ends as false.
    QTest::newRow("can launch") << "canLaunch"
                                << "false"
                                << "false"
                                << "false";
    QTest::newRow("launch") << "launch"
                            << "false"
                            << "false"
                            << "false";
    QTest::newRow("clipboard") << "clipboard"
                               << "nullopt"
                               << "nullopt"
                               << "nullopt";
    // Reading a secret is the mixed case. A missing plug-in means there is no secret, but a
    // plug-in that fails or stays silent throws, so a caller can tell "nothing stored" from "could
    // not read".
    QTest::newRow("secure read") << "secureRead"
                                 << "nullopt" << boom << noAnswer;
    // Writing and removing give false in all three cases, unlike reading.
    QTest::newRow("secure write") << "secureWrite"
                                  << "false"
                                  << "false"
                                  << "false";
    QTest::newRow("secure remove") << "secureRemove"
                                   << "false"
                                   << "false"
                                   << "false";
    QTest::newRow("preferences") << "preferences"
                                 << "unreadable"
                                 << "unreadable"
                                 << "unreadable";
  }
  void answersWithoutPlugins() {
    QFETCH(QString, call);
    QFETCH(QString, missing);
    QFETCH(QString, failing);
    QFETCH(QString, silent);
    {
      // No handler is set on this engine, which is what makes the plug-in missing.
      engine::Engine engine;
      QCOMPARE(run(engine, call), missing);
    }
    {
      engine::Engine engine;
      for (const QString& name : kAllChannels) {
        fakeChannel(engine, name, [](const MethodCall&) { return MethodResult::error("boom"); });
      }
      QCOMPARE(run(engine, call), failing);
    }
    {
      engine::Engine engine;
      for (const QString& name : kAllChannels) {
        // The handler returns without calling its Reply. The call must still end, with the code
        // no_answer or the wrapper's fallback; a wrapper that kept waiting would hang in
        // runTask().
        engine.channel(name).setHandler(
            [](const MethodCall&, const engine::MethodChannel::Reply&) {});
      }
      QCOMPARE(run(engine, call), silent);
    }
  }

  void secureStoreWithoutKeychainIsEmptyNotFailed() {
    engine::Engine engine;
    // This one error code counts like a missing plug-in. With "boom" the same read throws, as the
    // secure read row of answersWithoutPlugins shows.
    fakeChannel(engine, ch::kSecureStore, [](const MethodCall&) {
      return MethodResult::error(ch::secure_store::kUnavailable);
    });
    QCOMPARE(run(engine, "secureRead"), QString("nullopt"));
    QCOMPARE(run(engine, "secureWrite"), QString("false"));
  }

  void readsAnswersOfTheWrongShapeAsFailures_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("device info not a map")
        << "deviceInfo" << QVariant("x") << "PlatformError:bad_answer";
    // A QVariant holding 4 would convert to the text "4", so the row passes only if the wrapper
    // checks the type before it converts.
    QTest::newRow("address not text") << "wifiIPv4" << QVariant(4) << "PlatformError:bad_answer";
    // Null is a valid answer for the address, meaning there is none. For the folder in the next
    // row it is an error, since a caller can't go on without a path.
    QTest::newRow("address null") << "wifiIPv4" << QVariant() << "nullopt";
    QTest::newRow("folder null") << "cacheDir" << QVariant() << "PlatformError:bad_answer";
    // QVariant("true").toBool() is true, so this row fails if the wrapper merely converts the
    // answer instead of requiring a bool.
    QTest::newRow("launch answers text") << "launch" << QVariant("true") << "false";
    QTest::newRow("preferences not a map")
        << "preferences" << QVariant(QStringList{"a"}) << "unreadable";
    QTest::newRow("secret not text") << "secureRead" << QVariant(7) << "PlatformError:bad_answer";
  }
  void readsAnswersOfTheWrongShapeAsFailures() {
    QFETCH(QString, call);
    QFETCH(QVariant, answer);
    QFETCH(QString, expected);
    engine::Engine engine;
    // The same answer is set on every channel, so a row needs to name only the call and not the
    // channel behind it.
    for (const QString& name : kAllChannels) {
      fakeChannel(engine, name,
                  [answer](const MethodCall&) { return MethodResult::success(answer); });
    }
    QCOMPARE(run(engine, call), expected);
  }

  void systemGuid_data() {
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("guid");  // empty: nullopt
    QTest::newRow("id") << QVariantMap{{"systemGUID", "4c4c4544"}} << "4c4c4544";
    QTest::newRow("null") << QVariantMap{{"systemGUID", QVariant()}} << "";
    QTest::newRow("empty") << QVariantMap{{"systemGUID", ""}} << "";
    // Text made only of white space counts as no id, just like the empty text above.
    QTest::newRow("blank") << QVariantMap{{"systemGUID", " \n"}} << "";
    QTest::newRow("missing") << QVariantMap{{"hostName", "lab"}} << "";
    // The number 17 is not turned into "17"; only text is accepted as an id.
    QTest::newRow("not text") << QVariantMap{{"systemGUID", 17}} << "";
  }
  void systemGuid() {
    QFETCH(QVariantMap, info);
    QFETCH(QString, guid);
    const auto found = platform::DeviceInformation::systemGuid(info);
    QCOMPARE(found.value_or(QString()), guid);
    // The comparison above can't tell nullopt from an optional holding an empty text. This one
    // can: for an empty expectation the result must be nullopt.
    QCOMPARE(found.has_value(), !guid.isEmpty());
  }

  void preferencesGettersKeepToTheirType_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("answeringGetter");
    QTest::newRow("int") << "i"
                         << "int";
    // The value is 2 to the power of 40, or 1099511627776, which doesn't fit 32 bits. getInt() has
    // to answer for it as it does for the small int 3.
    QTest::newRow("64-bit int") << "l"
                                << "int";
    QTest::newRow("string") << "s"
                            << "string";
    // The text "42" could be parsed as a number, but getInt() and getDouble() must stay silent.
    QTest::newRow("string of digits") << "digits"
                                      << "string";
    QTest::newRow("bool") << "b"
                          << "bool";
    QTest::newRow("double") << "d"
                            << "double";
    // 2.0 has no fraction, yet it stays a double and is not offered as an int.
    QTest::newRow("whole double") << "w"
                                  << "double";
    QTest::newRow("missing") << "nothing"
                             << "";
  }
  void preferencesGettersKeepToTheirType() {
    QFETCH(QString, key);
    QFETCH(QString, answeringGetter);
    engine::Engine engine;
    fakeChannel(engine, ch::kPreferences, [](const MethodCall&) {
      return MethodResult::success(QVariantMap{{"i", 3},
                                               {"l", qint64(1) << 40},
                                               {"s", "x"},
                                               {"digits", "42"},
                                               {"b", true},
                                               {"d", 0.5},
                                               {"w", 2.0}});
    });
    const auto store = runTask(platform::PreferencesStore::open(engine));
    QStringList answering;
    // All getters are asked, not just the expected one. If getDouble() also answered for 3, the
    // joined text would be "int,double" and the row would fail.
    if (store->getInt(key)) answering << "int";
    if (store->getString(key)) answering << "string";
    if (store->getBool(key)) answering << "bool";
    if (store->getDouble(key)) answering << "double";
    QCOMPARE(answering.join(","), answeringGetter);
    QCOMPARE(store->contains(key), !answeringGetter.isEmpty());
  }

  void preferencesWritesAreSentAndKeptLocallyEvenWhenTheyFail() {
    engine::Engine engine;
    QList<MethodCall> calls;
    fakeChannel(engine, ch::kPreferences, [&calls](const MethodCall& call) {
      // Loading succeeds and is not logged, so the store starts with "old" and calls holds nothing
      // but the writes, each of which is answered with an error.
      if (call.method == ch::preferences::kGetAll)
        return MethodResult::success(QVariantMap{{"old", 1}});
      calls << call;
      return MethodResult::error("unwritable");
    });
    const auto store = runTask(platform::PreferencesStore::open(engine));
    store->setInt("settings::zoom", 5);
    store->setString("language", "ru");
    store->setBool("settings::dark", true);
    store->setDouble("settings::scale", 1.25);
    store->remove("old");

    // The new values are read back although each write was refused, so they come from the store's
    // own copy. Likewise "old" is gone although its removal failed.
    QCOMPARE(store->getInt("settings::zoom"), std::optional<qint64>(5));
    QCOMPARE(store->getString("language"), std::optional(QString("ru")));
    QCOMPARE(store->getBool("settings::dark"), std::optional(true));
    QCOMPARE(store->getDouble("settings::scale"), std::optional(1.25));
    QCOMPARE(store->contains("old"), false);

    QStringList sent;
    // The log is read without waiting, so each setter must have sent its call before it returned,
    // and in the order the setters were used.
    for (const MethodCall& call : calls) {
      // A removal carries no value text, which is why its entry ends with a bare equals sign.
      sent << call.method + " " + call.argument("key").toString() + "=" +
                  call.argument("value").toString();
    }
    QCOMPARE(sent, (QStringList{"setInt settings::zoom=5", "setString language=ru",
                                "setBool settings::dark=true", "setDouble settings::scale=1.25",
                                "remove old="}));
    // As text, a 32-bit and a 64-bit 5 look the same, so the type is checked separately: even a
    // small int is sent as 64-bit.
    QCOMPARE(calls.at(0).argument("value").typeId(), int(QMetaType::LongLong));
  }

  void connectivityForwardsOnlyChangeNotifications() {
    engine::Engine engine;
    // Nothing else is called on the wrapper, so constructing it must be enough to make it listen.
    // It and the spy have to exist before the first notification.
    platform::Connectivity connectivity(engine);
    QSignalSpy changes(&connectivity, &platform::Connectivity::changed);
    // This has the same payload as the next notification and differs only in its method name, so
    // the name alone decides whether it is forwarded.
    engine.channel(ch::kConnectivity).notify("somethingElse", QStringList{"wifi"});
    engine.channel(ch::kConnectivity).notify(ch::connectivity::kChanged, QStringList{"wifi"});
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toStringList(), QStringList{"wifi"});
  }
};

KESTROVA_ISOLATED_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
