// The settings: what is read from the store, what a change writes back (and when), the app mode
// held to the user's role, and a round trip through the host's real preferences store.

#include "test_support.h"

#include "preferences_plugin.h"

#include "core/global_settings/global_settings.h"
#include "platform/preferences_store.h"

#include <engine/plugin_channels.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using engine::MethodCall;
using engine::MethodResult;
using platform::PreferencesStore;
using testing_support::fakeChannel;
using testing_support::runTask;
namespace ch = engine::channels;

using Writes = QList<QPair<QString, qint64>>;

namespace {

// A preferences plug-in that holds `stored` and records every write, in order.
struct FakePreferences {
  // The map is taken by value and moved into the fake channel. The recording callback captures
  // this object's address, so the struct has to stay where it was built for as long as its engine
  // is in use.
  explicit FakePreferences(QVariantMap stored = {}) {
    testing_support::fakePreferences(engine, std::move(stored),
                                     [this](const QString& key, const QVariant& value) {
                                       // Values are kept as integers, so a write can be compared
                                       // with plain numbers. Text that is no number would be
                                       // recorded as 0.
                                       writes.append({key, value.toLongLong()});
                                     });
    // The fake channel must already be registered here, because opening the store asks the engine
    // for the preferences. runTask hands back the finished result, so a test starts with a store
    // that is ready.
    store = runTask(PreferencesStore::open(engine));
  }
  // Declared before the store so that it is destroyed after it: members go in reverse order, and
  // the store was opened on this engine.
  engine::Engine engine;
  std::unique_ptr<PreferencesStore> store;
  Writes writes;
};

// Every preference at its default, as saved: all eleven keys in their fixed order.
Writes defaults() {
  return {{"settings::imageGrouping", 1},
          {"settings::darkMode", 0},
          {"settings::scaleSlider", 1},
          {"settings::mainColor", 0xFF3F51B5},
          {"settings::benchmarkMode", 0},
          {"settings::showViewfinder", 1},
          {"settings::tagDialogView", 0},
          {"settings::layerDIalogView", 0},
          {"settings::showAppModeSelectorOnStart", 1},
          {"settings::appMode", 0},
          {"settings::imageQuality", 4}};
}

// Works on its own copy and replaces the value in place, so the order of the keys is kept. A key
// that is not in the list changes nothing, so a misspelt key would leave the expected list at its
// defaults.
Writes with(Writes writes, const QString& key, qint64 value) {
  for (auto& [k, v] : writes) {
    if (k == key) v = value;
  }
  return writes;
}

// Turns an expected list into the contents of a store. The map sorts by key, so the fixed order is
// lost here, which does no harm to a lookup by key.
QVariantMap asStored(const Writes& writes) {
  QVariantMap map;
  for (const auto& [key, value] : writes) map.insert(key, value);
  return map;
}

// The integer each preference would be saved as now.
Writes current(const GlobalSettings& settings) {
  // Reads through props() in the order it gives, so comparing the result with defaults() checks
  // the order of the properties as well as their values.
  Writes out;
  for (const PropertyBase* property : settings.props()) {
    out.append({property->storageKey(), property->storedValue()});
  }
  return out;
}

// Lets scheduled notifications run.
void settle() {
  // Runs the event loop for a fixed time instead of waiting for a signal, because several tests
  // have to show that nothing more arrives.
  QTest::qWait(20);
}

}  // namespace

class TestGlobalSettings : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Covers the path of one change: the value is set, listeners are told on a later turn of the
  // loop, and then the whole set is saved, not just the changed key.
  void nothingStoredGivesDefaultsAndTheFirstNotificationWritesAllEleven() {
    FakePreferences prefs;
    GlobalSettings settings(*prefs.store);
    QCOMPARE(current(settings), defaults());
    QCOMPARE(settings.mainColor().value(), QColor(63, 81, 181));
    // Loading from an empty store must not write the defaults back by itself.
    QVERIFY(prefs.writes.isEmpty());

    QSignalSpy changed(&settings, &GlobalSettings::changed);
    // Starts at -1 so that a listener that was not called can be told apart from one that was
    // called before any write, which gives 0.
    qsizetype writesSeenByListener = -1;
    connect(&settings, &GlobalSettings::changed, this,
            [&] { writesSeenByListener = prefs.writes.size(); });
    settings.darkMode().switchValue();
    // The value changes at once; listeners hear of it on the next turn of the loop.
    QCOMPARE(settings.darkMode().value(), true);
    QCOMPARE(changed.size(), 0);
    QVERIFY(changed.wait(1000));
    QCOMPARE(writesSeenByListener, 0);  // told first, saved after
    QCOMPARE(prefs.writes, with(defaults(), "settings::darkMode", 1));
  }

  void readsStoredIntegers_data() {
    QTest::addColumn<QString>("storedKey");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("reads");

    // Covers the usual case, where the key that is stored is also the key that is read. The last
    // row needs two different keys and is added by hand.
    const auto row = [](const char* name, const char* key, QVariant stored, qint64 reads) {
      QTest::newRow(name) << QString::fromLatin1(key) << stored << QString::fromLatin1(key)
                          << reads;
    };
    // For the switches only the integer 1 means on. Other numbers read as off rather than as the
    // default, which the imageGrouping and showViewfinder rows prove, because those two default to
    // 1.
    row("on", "settings::darkMode", qint64(1), 1);
    row("2 is off", "settings::darkMode", qint64(2), 0);
    row("-1 is off", "settings::imageGrouping", qint64(-1), 0);
    row("0 is off", "settings::showViewfinder", qint64(0), 0);
    // QVariant could turn this text into 1. The expected 0 shows that a string is not converted on
    // the way in.
    row("text is not a number", "settings::darkMode", QStringLiteral("1"), 0);
    // A choice is stored as its position in the enum. A position outside it falls back to the
    // default, so 7 and -1 both read as 4 for the quality, and 2 reads as 1 for the slider.
    row("quality by position", "settings::imageQuality", qint64(2), 2);
    row("quality 7 names none", "settings::imageQuality", qint64(7), 4);
    row("quality -1 names none", "settings::imageQuality", qint64(-1), 4);
    row("linear slider", "settings::scaleSlider", qint64(0), 0);
    row("slider 2 names none", "settings::scaleSlider", qint64(2), 1);
    row("chips", "settings::tagDialogView", qint64(1), 1);
    row("tool-type-major layers", "settings::layerDIalogView", qint64(1), 1);
    // storedValue() gives the mode as it was stored, without regard to the role. The limit by role
    // shows up in appMode(), which the next test reads.
    row("study mode is kept as stored", "settings::appMode", qint64(2), 2);
    row("mode 3 names none", "settings::appMode", qint64(3), 0);
    // The alpha 0x80 has to survive. The number is above the range of a signed 32-bit int, so it
    // is carried as the positive qint64 2164195328.
    row("colour with its alpha", "settings::mainColor", qint64(0x80FF0000), 0x80FF0000);
    // This is 4294967296, one more than 0xFFFFFFFF. Cutting it to 32 bits would give 0, a
    // transparent black, so the default colour is expected instead.
    row("colour beyond 32 bits", "settings::mainColor", qint64(1) << 32, 0xFF3F51B5);
    // Cut to 32 bits, -1 would become 0xFFFFFFFF, an opaque white. The default shows that the
    // range is checked before the number is used as a colour.
    row("negative colour", "settings::mainColor", qint64(-1), 0xFF3F51B5);
    QTest::newRow("layer key without the capital I is not read")
        << "settings::layerDialogView" << QVariant(qint64(1)) << "settings::layerDIalogView"
        << qint64(0);
  }
  void readsStoredIntegers() {
    QFETCH(QString, storedKey);
    QFETCH(QVariant, stored);
    QFETCH(QString, key);
    QFETCH(qint64, reads);
    FakePreferences prefs({{storedKey, stored}});
    GlobalSettings settings(*prefs.store);
    // Compares the full list, so a stored value that leaked into another preference would fail the
    // row too.
    QCOMPARE(current(settings), with(defaults(), key, reads));
  }

  // Pairs a role with a stored and a written mode. Where the mode is not allowed, view is both
  // what is read and what is saved, even if nobody wrote anything.
  void theAppModeIsHeldToTheRole_data() {
    QTest::addColumn<int>("role");     // -1: no one has logged in
    QTest::addColumn<int>("stored");   // -1: nothing stored
    QTest::addColumn<int>("written");  // -1: only read
    QTest::addColumn<AppMode>("reads");
    QTest::addColumn<int>("saved");  // -1: nothing saved
    // These are the numbers handed to userRoleFromNumber(), and the next line holds the positions
    // of the modes in AppMode. -1 is free to stand for absent in both.
    const int basic = 0, expert = 2, admin = 3, developer = 4, root = 5;
    const int view = 0, annotation = 1, study = 2, none = -1;
    QTest::newRow("basic user's stored annotation reads view, then saved")
        << basic << annotation << none << AppMode::view << view;
    QTest::newRow("no credentials count as basic")
        << none << annotation << none << AppMode::view << view;
    QTest::newRow("expert keeps annotation")
        << expert << annotation << none << AppMode::annotation << none;
    QTest::newRow("study is never available") << root << study << none << AppMode::view << view;
    QTest::newRow("basic user writing annotation stores view")
        << basic << annotation << annotation << AppMode::view << view;
    QTest::newRow("developer writing annotation stores it")
        << developer << none << annotation << AppMode::annotation << annotation;
    QTest::newRow("admin writing study stores view")
        << admin << annotation << study << AppMode::view << view;
  }
  void theAppModeIsHeldToTheRole() {
    QFETCH(int, role);
    QFETCH(int, stored);
    QFETCH(int, written);
    QFETCH(AppMode, reads);
    QFETCH(int, saved);
    FakePreferences prefs(stored < 0 ? QVariantMap{}
                                     : QVariantMap{{"settings::appMode", qint64(stored)}});
    GlobalSettings settings(*prefs.store);
    if (role >= 0) {
      AuthCredentials user;
      // The result is dereferenced without a check, so a role in the table must be a number that
      // names one.
      user.role = *userRoleFromNumber(role);
      settings.setCredentials(user);
    }
    // The credentials have to be set first, because the write is judged by the role known at that
    // moment. Without them a developer's annotation would be stored as view.
    if (written >= 0) settings.setAppMode(static_cast<AppMode>(written));
    // In the row without credentials or a write, only the constructor and this read have run, yet
    // a save is expected. The correction of a stored mode therefore needs no setter call.
    QCOMPARE(settings.appMode(), reads);
    settle();
    if (saved < 0) {
      QVERIFY(prefs.writes.isEmpty());
    } else {
      // Eleven writes mean exactly one save of the full set. A second save, one for the correction
      // and one for the write, would give 22.
      QCOMPARE(prefs.writes.size(), 11);
      QCOMPARE(prefs.writes, with(defaults(), "settings::appMode", saved));
    }
  }

  // Sets eight preferences to the value they already have, which for an empty store is the
  // default. The comparison must happen in the setter, before a notification is scheduled.
  void anEqualWriteNeitherNotifiesNorSaves() {
    FakePreferences prefs;
    GlobalSettings settings(*prefs.store);
    QSignalSpy changed(&settings, &GlobalSettings::changed);
    settings.imageGrouping().setValue(true);
    settings.darkMode().setValue(false);
    settings.scaleSlider().setValue(SliderScaleType::log2);
    settings.mainColor().setValue(QColor(63, 81, 181));
    settings.tagDialogView().setValue(TagDialogView::column);
    settings.layerDialogView().setValue(LayerDialogView::classMajor);
    settings.imageQuality().setValue(ImageQuality::uhq);
    settings.setAppMode(AppMode::view);
    settle();
    QCOMPARE(changed.size(), 0);
    QVERIFY(prefs.writes.isEmpty());
  }

  void everyChangedWriteNotifiesOnItsOwn() {
    FakePreferences prefs;
    GlobalSettings settings(*prefs.store);
    QSignalSpy changed(&settings, &GlobalSettings::changed);
    // Two switches bring the value back to off, but they are two changes and are not merged. Both
    // saves run after the second switch, so both hold 0 for benchmarkMode, and the result is the
    // default list twice, 22 writes.
    settings.benchmarkMode().switchValue();
    settings.benchmarkMode().switchValue();
    settle();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(prefs.writes, defaults() + defaults());
  }

  void resetWritesEveryDefaultOnce() {
    // Every preference away from its default.
    const Writes changedValues{{"settings::imageGrouping", 0},
                               {"settings::darkMode", 1},
                               {"settings::scaleSlider", 0},
                               {"settings::mainColor", 0xFF009688},
                               {"settings::benchmarkMode", 1},
                               {"settings::showViewfinder", 0},
                               {"settings::tagDialogView", 1},
                               {"settings::layerDIalogView", 1},
                               {"settings::showAppModeSelectorOnStart", 0},
                               {"settings::appMode", 1},
                               {"settings::imageQuality", 0}};
    FakePreferences prefs(asStored(changedValues));
    GlobalSettings settings(*prefs.store);
    // Confirms that the values were really read as different from the defaults; otherwise the
    // reset below would prove nothing. The list above must follow the order of defaults() for this
    // to match.
    QCOMPARE(current(settings), changedValues);

    QSignalSpy changed(&settings, &GlobalSettings::changed);
    settings.resetAllSettings();
    // There is no wait before these checks: unlike a single setter, the reset notifies and saves
    // before it returns. Eleven changed values still make one notification and one save.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(prefs.writes, defaults());
    QCOMPARE(current(settings), defaults());
    // Gives a notification left over from the individual properties the chance to arrive. The
    // count has to stay at 1.
    settle();
    QCOMPARE(changed.size(), 1);
  }

  void settingsSurviveARestartInTheRealStore() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrova.ini"));
    {
      // The inner scope ends the first run: settings, store and engine are destroyed, in that
      // order, before the file is copied.
      engine::Engine engine;
      engine.registerPlugin(std::make_unique<plugins::PreferencesPlugin>(path));
      auto store = runTask(PreferencesStore::open(engine));
      GlobalSettings settings(*store);
      QSignalSpy changed(&settings, &GlobalSettings::changed);
      settings.darkMode().setValue(true);
      // An alpha of 0xCC rather than 0xFF, so that a colour saved without its transparency would
      // be noticed after the restart.
      settings.mainColor().setValue(QColor::fromRgba(0xCC009688));
      settings.imageQuality().setValue(ImageQuality::lq);
      settings.layerDialogView().setValue(LayerDialogView::toolTypeMajor);
      // This returns at the first notification. Four values were changed and each change notifies
      // on its own, so the settle() that follows lets the remaining ones and their saves run.
      QVERIFY(changed.wait(1000));
      settle();
    }
    // A copy: QSettings caches what this process wrote, so only a copy is read from the text.
    const QString copy = dir.filePath(QStringLiteral("restarted.ini"));
    QVERIFY(QFile::copy(path, copy));
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::PreferencesPlugin>(copy));
    auto store = runTask(PreferencesStore::open(engine));
    QVERIFY(store->readable());
    GlobalSettings settings(*store);
    QCOMPARE(settings.darkMode().value(), true);
    QCOMPARE(settings.mainColor().value(), QColor::fromRgba(0xCC009688));
    QCOMPARE(settings.imageQuality().value(), ImageQuality::lq);
    QCOMPARE(settings.layerDialogView().value(), LayerDialogView::toolTypeMajor);
    // This one was not changed, but it was written with the others. It must come back as on.
    QCOMPARE(settings.showViewfinder().value(), true);
  }
};

// No GUI application is needed, since QColor works without one. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestGlobalSettings)
#include "tst_global_settings.moc"
