// The preferences store: App's PreferencesStore over the host's QSettings-backed plug-in.

#include "isolated_environment.h"
#include "test_support.h"

#include "preferences_plugin.h"

#include "platform/invoke_channel.h"
#include "platform/preferences_store.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using platform::PreferencesStore;
using testing_support::runTask;
namespace ch = engine::channels;

namespace {

// App and host over one settings file, as at one start of the program.
struct Session {
  // The plug-in must be registered before the store opens, because the store reaches the settings
  // file through the engine's channels. runTask waits until the store is open.
  explicit Session(const QString& path) {
    engine.registerPlugin(std::make_unique<plugins::PreferencesPlugin>(path));
    store = runTask(PreferencesStore::open(engine));
  }
  // Declared before the store, so it is destroyed after it: the store was opened on this engine.
  engine::Engine engine;
  std::unique_ptr<PreferencesStore> store;
};

// The value under `key` as each getter sees it; only the one of the stored type answers.
QVariantList viewsOf(const PreferencesStore& store, const QString& key) {
  // An empty optional becomes an invalid QVariant, so "no answer" can be compared like a value.
  const auto wrap = [](const auto& optional) {
    return optional ? QVariant::fromValue(*optional) : QVariant();
  };
  // The order int, string, bool, double is shared with `slot` in keepsValueAndTypeAcrossStarts;
  // change both together.
  return {wrap(store.getInt(key)), wrap(store.getString(key)), wrap(store.getBool(key)),
          wrap(store.getDouble(key))};
}

void write(const QString& path, const QByteArray& content) {
  // The file closes when the function returns, so the content is on disk before a Session reads
  // it.
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

}  // namespace

// Most tests write through one Session, or by hand, and read through another on the same path. The
// tests of refused writes talk to the plug-in's channel directly, because the error code is in the
// channel's answer.
class TestPreferencesStore : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;
  int m_files = 0;

  // Makes up a new name and creates nothing: the first call gives prefs1.ini, the next prefs2.ini.
  // Tests thus share no settings, and a path can stand for a first start.
  QString freshPath() { return m_dir.filePath(QStringLiteral("prefs%1.ini").arg(++m_files)); }

 private Q_SLOTS:
  // The QVariant's type picks the setter, so integers are written as qint64; a plain int would
  // fall through to setDouble.
  void keepsValueAndTypeAcrossStarts_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("int") << "settings::zoomSteps" << QVariant(qint64(3));
    QTest::newRow("negative int") << "settings::offset" << QVariant(qint64(-7));
    QTest::newRow("int beyond 32 bits") << "settings::bytes" << QVariant(qint64(1) << 40);
    QTest::newRow("string") << "language" << QVariant("ru");
    // Text that looks like a number or a bool must come back as text, although an INI file stores
    // plain text for either.
    QTest::newRow("string of digits") << "settings::port" << QVariant("42");
    QTest::newRow("string 'true'") << "settings::word" << QVariant("true");
    QTest::newRow("string of a number") << "settings::ratio" << QVariant("1.5");
    // An empty string is a stored value: contains() must be true and getString must answer it.
    QTest::newRow("empty string") << "settings::empty" << QVariant("");
    QTest::newRow("string with INI syntax")
        << "settings::note" << QVariant(QString::fromUtf8("@a, b; c = [d] \"e\" \\n ядро ✓"));
    QTest::newRow("true") << "settings::darkMode" << QVariant(true);
    QTest::newRow("false") << "settings::darkMode" << QVariant(false);
    QTest::newRow("double") << "settings::scale" << QVariant(0.1);
    // Must stay a double, though its value is a whole number that could be taken for an int.
    QTest::newRow("whole double") << "settings::scale" << QVariant(2.0);
    QTest::newRow("large double") << "settings::scale" << QVariant(1e300);
    // QSettings takes a slash as a group separator and drops doubled and trailing ones, so such a
    // key survives only if it is stored in another form.
    QTest::newRow("key with slashes") << "a/b//c/" << QVariant(qint64(1));
    QTest::newRow("key with backslash") << "a\\b" << QVariant(qint64(2));
    // Already looks percent-encoded; decoding it once too often would turn it into another key.
    QTest::newRow("key like an escape") << "%2F%5C%25" << QVariant(qint64(3));
    QTest::newRow("key with INI syntax") << "[x];y=z,w \"q\"" << QVariant(qint64(4));
    // QSettings writes keys without a group under [General], so a key of that name must not be
    // mixed up with the section.
    QTest::newRow("key named like the INI section") << "General" << QVariant(qint64(5));
    QTest::newRow("key with other letters") << QString::fromUtf8("язык") << QVariant("en");
  }
  void keepsValueAndTypeAcrossStarts() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    const QString path = freshPath();
    {
      // Lives only in this block, so the first session has ended before the file is copied and
      // read.
      Session first(path);
      QVERIFY(first.store->readable());
      switch (value.typeId()) {
        case QMetaType::LongLong:
          first.store->setInt(key, value.toLongLong());
          break;
        case QMetaType::QString:
          first.store->setString(key, value.toString());
          break;
        case QMetaType::Bool:
          first.store->setBool(key, value.toBool());
          break;
        default:
          first.store->setDouble(key, value.toDouble());
          break;
      }
    }
    QVariantList expected{QVariant(), QVariant(), QVariant(), QVariant()};
    const int slot = value.typeId() == QMetaType::LongLong  ? 0
                     : value.typeId() == QMetaType::QString ? 1
                     : value.typeId() == QMetaType::Bool    ? 2
                                                            : 3;
    // The string "42" gives {none, "42", none, none}: getInt must not answer for it, although the
    // text would convert.
    expected[slot] = value;

    // A new store on the same file, and one on a copy: QSettings caches what this process wrote,
    // so only the copy is read back from the file's text, as after a restart.
    const QString copy = freshPath();
    // QFile::copy refuses to overwrite, so the target has to be a path where nothing exists yet.
    QVERIFY(QFile::copy(path, copy));
    for (const QString& file : {path, copy}) {
      Session next(file);
      QVERIFY(next.store->readable());
      QCOMPARE(next.store->contains(key), true);
      QCOMPARE(viewsOf(*next.store, key), expected);
      // A longer key that merely begins with the stored one must not be found.
      QCOMPARE(next.store->contains(key + "x"), false);
    }
  }

  void removedValuesStayRemoved() {
    const QString path = freshPath();
    {
      Session first(path);
      first.store->setString("settings::host", "localhost");
      first.store->setInt("settings::keep", 1);
      first.store->remove("settings::host");
      QCOMPARE(first.store->contains("settings::host"), false);
    }
    Session next(path);
    // Checked again in a second session: the removal must reach the settings behind the store, not
    // just the first session's view, and must leave the neighbouring key alone.
    QCOMPARE(next.store->contains("settings::host"), false);
    QCOMPARE(next.store->getInt("settings::keep"), std::optional<qint64>(1));
  }

  void readsAHandWrittenFile() {
    const QString path = freshPath();
    // Hand-written values carry no type mark, so the type has to be found from the text. Keys
    // under [General] are read without a prefix, those of another section as "section/key".
    write(path,
          "[General]\nzoom=3\nratio=0.75\ndark=true\nname=Ann\nlist=a, b\n"
          "[settings]\nlanguage=ru\n");
    Session session(path);
    QVERIFY(session.store->readable());
    QCOMPARE(session.store->getInt("zoom"), std::optional<qint64>(3));
    QCOMPARE(session.store->getDouble("ratio"), std::optional(0.75));
    QCOMPARE(session.store->getBool("dark"), std::optional(true));
    QCOMPARE(session.store->getString("name"), std::optional(QString("Ann")));
    // QSettings splits an unquoted value at its commas into a list; the store has to hand it out
    // as one string again.
    QCOMPARE(session.store->getString("list"), std::optional(QString("a, b")));
    QCOMPARE(session.store->getString("settings/language"), std::optional(QString("ru")));
  }

  void unreadableStoreStartsEmpty_data() {
    QTest::addColumn<QByteArray>("content");  // empty: a folder stands where the file should be
    QTest::addColumn<bool>("readable");
    // The "-" is a marker for writing nothing. A missing file counts as readable, since a first
    // start is no failure.
    QTest::newRow("no file yet (first start)") << QByteArray("-") << true;
    QTest::newRow("folder in the file's place") << QByteArray() << false;
    QTest::newRow("unclosed section") << QByteArray("[General\nzoom=3\n") << false;
    QTest::newRow("line without '='") << QByteArray("zoom=3\ngarbage\n") << false;
  }
  void unreadableStoreStartsEmpty() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    const QString path = freshPath();
    if (content.isEmpty()) {
      // A folder at this path can be neither read nor written as a settings file.
      QVERIFY(QDir().mkpath(path));
    } else if (content != "-") {
      write(path, content);
    }

    Session session(path);
    QCOMPARE(session.store->readable(), readable);
    // Two rows contain a valid zoom=3 before or beside the broken part; nothing of such a file is
    // taken over.
    QCOMPARE(session.store->contains("zoom"), false);
    // Still usable: writes land in the local copy even when the file refuses them.
    session.store->setInt("zoom", 4);
    QCOMPARE(session.store->getInt("zoom"), std::optional<qint64>(4));
  }

  void reportsAFailedWrite() {
    const QString path = freshPath();
    QVERIFY(QDir().mkpath(path));
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::PreferencesPlugin>(path));
    // Calls the channel without a PreferencesStore in between, so the plug-in's own answer can be
    // checked.
    const auto result =
        runTask(platform::invokeChannel(engine.channel(ch::kPreferences), ch::preferences::kSetInt,
                                        QVariantMap{{"key", "zoom"}, {"value", qint64(1)}}));
    QCOMPARE(result.errorCode, QString("unwritable"));
  }

  // Values are refused even where QVariant could convert them: the text "3" is not read as 3, and
  // 3.5 is not cut to an int. The last row passes an invalid QVariant under "value".
  void refusesAValueOfTheWrongType_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("setInt with text") << ch::preferences::kSetInt << QVariant("3");
    QTest::newRow("setInt with a double") << ch::preferences::kSetInt << QVariant(3.5);
    QTest::newRow("setBool with an int") << ch::preferences::kSetBool << QVariant(1);
    QTest::newRow("setString with an int") << ch::preferences::kSetString << QVariant(1);
    QTest::newRow("setDouble without value") << ch::preferences::kSetDouble << QVariant();
  }
  void refusesAValueOfTheWrongType() {
    QFETCH(QString, method);
    QFETCH(QVariant, value);
    const QString path = freshPath();
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::PreferencesPlugin>(path));
    const auto result = runTask(platform::invokeChannel(
        engine.channel(ch::kPreferences), method, QVariantMap{{"key", "k"}, {"value", value}}));
    QCOMPARE(result.errorCode, QString("bad_args"));
    // The refusal comes before anything is written, so the settings file is not even created.
    QVERIFY(!QFile::exists(path));
  }
};

KESTROVA_ISOLATED_TEST_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
