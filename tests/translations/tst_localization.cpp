// The catalogue in both languages, the lookup and plural rules, the language chosen at start and
// kept across restarts, texts bound to the language, and the language menu.

#include "catalogue_entries.h"
#include "test_support.h"

#include "preferences_plugin.h"

#include "platform/preferences_store.h"
#include "translations/localization.h"
#include "translations/popup_language_menu.h"
#include "translations/text_binding.h"

#include <engine/plugin_channels.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using engine::MethodCall;
using engine::MethodResult;
using platform::PreferencesStore;
using testing_support::fakeChannel;
using testing_support::runTask;
namespace ch = engine::channels;

namespace {

// A preferences plug-in holding `stored` and recording the texts written to it.
struct FakePreferences {
  // The fake must be registered on the engine before the store is opened, because the store reads
  // through that engine. The callback captures `this`, so the object has to stay where it was
  // built for as long as writes can arrive.
  explicit FakePreferences(QVariantMap stored = {}) {
    testing_support::fakePreferences(
        engine, std::move(stored),
        [this](const QString& key, const QVariant& value) { writes.append({key, value}); });
    store = runTask(PreferencesStore::open(engine));
  }
  // Declared before the store, so it is built first and destroyed after it: the store is opened on
  // this engine and must not outlive it.
  engine::Engine engine;
  std::unique_ptr<PreferencesStore> store;
  // Key and value of each write, in order of arrival. Tests compare the whole list, so an extra
  // write fails them as much as a missing one.
  QList<QPair<QString, QVariant>> writes;
};

// Answers the colour at the centre of an icon drawn at `size`.
QColor centreOf(const QIcon& icon, int size) {
  // One pixel is enough to tell the two flags apart; for size 24 it is the one at (12, 12).
  return icon.pixmap(size, size).toImage().pixelColor(size / 2, size / 2);
}

// Stops at the first pixel with any opacity. An image without pixels also counts as transparent,
// so callers who need a real image must check its size as well.
bool fullyTransparent(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).alpha() != 0) return false;
    }
  }
  return true;
}

// Call this before the lookup that warns. QTest then swallows the exact message once, and fails
// the test if it never comes, so this asserts the warning as well as silencing it.
void expectMissing(const QString& key) {
  QTest::ignoreMessage(QtWarningMsg,
                       qPrintable(QStringLiteral("Localization key [%1] not found").arg(key)));
}

}  // namespace

// Tests that need a language build their own preferences and Localization, so no choice of
// language leaks from one test or data row into the next.
class TestLocalization : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyKeyHasItsTextInBothLanguages_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("ru");  // null: our own wording
    QTest::addColumn<QString>("en");
    for (const CatalogueEntry& entry : kCatalogueEntries) {
      // A null pointer becomes a null QString, which differs from an empty one; the test uses that
      // to skip the comparison where no fixed wording is given.
      const auto text = [](const char* t) { return t ? QString::fromUtf8(t) : QString(); };
      QTest::newRow(entry.key) << QString::fromUtf8(entry.key) << text(entry.ru) << text(entry.en);
    }
  }
  void everyKeyHasItsTextInBothLanguages() {
    QFETCH(QString, key);
    QFETCH(QString, ru);
    QFETCH(QString, en);
    // A missing key is answered with the key itself, which is not empty and would pass the check
    // for text below. Turning any warning into a failure catches that case.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    FakePreferences prefs;
    Localization localization(*prefs.store);
    for (const auto& [language, fixed] :
         {std::pair{QStringLiteral("ru"), ru}, {QStringLiteral("en"), en}}) {
      localization.setLanguage(language);
      QVERIFY2(localization.contains(key), qPrintable(language));
      const QString text = localization.tr(key);
      QVERIFY(!text.isEmpty());
      if (!fixed.isNull()) QCOMPARE(text, fixed);
    }
  }

  void bothLanguagesHaveTheSameKeys() {
    const Catalogue& catalogue = Catalogue::builtIn();
    // The table is only a lower bound, as the catalogue may hold more keys than it lists.
    // Comparing the two key sets then catches a key added to one language alone.
    QVERIFY(catalogue.keys(QStringLiteral("en")).size() >= int(std::size(kCatalogueEntries)));
    QCOMPARE(catalogue.keys(QStringLiteral("ru")), catalogue.keys(QStringLiteral("en")));
  }

  void plural_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* language, const char* key, qint64 n, const char* text) {
      QTest::addRow("%s %s %lld", language, key, n)
          << QString::fromLatin1(language) << QString::fromLatin1(key) << n
          << QString::fromUtf8(text);
    };
    // Zero has wording of its own in Russian: it reads differently from 5 below. In English 0
    // takes the same word as other plurals.
    row("ru", "images", 0, "0 изображений");
    row("ru", "images", 1, "1 изображение");
    row("ru", "images", 2, "2 изображения");
    // "few" and "many" are never chosen, whatever the number.
    row("ru", "images", 3, "3 изображения");
    // The form goes by the whole number and not by its last digit: 21 reads like 5 and 3, not like
    // 1.
    row("ru", "images", 5, "5 изображения");
    row("ru", "images", 21, "21 изображения");
    // For images the texts of 2 and 3 have the same ending, so they cannot show that 2 has its own
    // form. Here they can: 2 and 100 end differently.
    row("ru", "tile", 2, "2 тайла");
    row("ru", "tile", 100, "100 тайлов");
    row("ru", "benchmark.timeout_minute", 1, "1 минута");
    row("ru", "benchmark.timeout_minute", 600, "600 минут");
    row("en", "images", 1, "1 image");
    row("en", "images", 0, "0 images");
    // The sign counts: -1 is not taken for 1, and the minus stays in the text.
    row("en", "images", -1, "-1 images");
    row("en", "tile", 1, "1 tile");
    row("en", "benchmark.timeout_minute", 2, "2 minutes");
  }
  void plural() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(qint64, n);
    QFETCH(QString, text);
    // The language comes from the stored locale, which Localization reads when it is built, so no
    // setLanguage call is needed.
    FakePreferences prefs({{"locale", language}});
    Localization localization(*prefs.store);
    QCOMPARE(localization.plural(key, n), text);
  }

  void aMissingPluralFormReadsAsOther() {
    FakePreferences prefs({{"locale", "en"}});
    // "apples" has no form for zero or two, so 0 and 2 fall to "other", where both placeholders
    // get the number. Its "one" has no placeholder and is shown as it stands. "pears" lacks
    // "other", so 2 has nothing to fall back on while 1 still works.
    const Catalogue catalogue = Catalogue::fromJson(
        {{"en", R"({"apples": {"one": "an apple", "other": "{} apples, {} in all"},
                    "pears": {"one": "{} pear"}})"}});
    Localization localization(*prefs.store, catalogue);
    QCOMPARE(localization.plural("apples", 1), QStringLiteral("an apple"));
    QCOMPARE(localization.plural("apples", 0), QStringLiteral("0 apples, 0 in all"));
    QCOMPARE(localization.plural("apples", 2), QStringLiteral("2 apples, 2 in all"));
    // Without the chosen form nor "other", the key itself.
    expectMissing("pears");
    QCOMPARE(localization.plural("pears", 2), QStringLiteral("pears"));
    QCOMPARE(localization.plural("pears", 1), QStringLiteral("1 pear"));
  }

  void aMissingKeyIsShownAsItselfWithAWarning_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown key") << "ru"
                                 << "no.such.key";
    QTest::newRow("a plural key is not a text") << "en"
                                                << "images";
    // The path stops at an object: only errors.password.length below it holds a text.
    QTest::newRow("a section is not a text") << "ru"
                                             << "errors.password";
    QTest::newRow("a server message that is no key") << "en"
                                                     << "Invalid password!";
    // There is no fallback to the other language: with Russian chosen, a key found only in English
    // counts as missing.
    QTest::newRow("only in the other language") << "ru"
                                                << "only_english";
  }
  void aMissingKeyIsShownAsItselfWithAWarning() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    FakePreferences prefs({{"locale", language}});
    QHash<QString, QByteArray> documents{
        {"en", R"({"only_english": "English", "images": {"one": "{} image"},
                   "errors": {"password": {"length": "Too short"}}})"},
        {"ru", R"({"images": {"one": "{} изображение"},
                   "errors": {"password": {"length": "Слишком короткий"}}})"}};
    Localization localization(*prefs.store, Catalogue::fromJson(documents));
    expectMissing(key);
    QCOMPARE(localization.tr(key), key);
    // contains() has to agree with tr(): a plural key or a section is present in the document, yet
    // is not reported as a text.
    QVERIFY(!localization.contains(key));
  }

  void theLanguageAtStart_data() {
    QTest::addColumn<QVariant>("stored");  // invalid: nothing stored
    QTest::addColumn<QString>("language");
    // Nothing stored gives Russian, while a stored value that is not exactly a supported code
    // gives English, even an empty one or "RU".
    QTest::newRow("first start") << QVariant() << "ru";
    QTest::newRow("Russian") << QVariant("ru") << "ru";
    QTest::newRow("English") << QVariant("en") << "en";
    QTest::newRow("unsupported") << QVariant("de") << "en";
    QTest::newRow("empty") << QVariant("") << "en";
    QTest::newRow("another case") << QVariant("RU") << "en";
    QTest::newRow("not a text") << QVariant(qint64(1)) << "en";
  }
  void theLanguageAtStart() {
    QFETCH(QVariant, stored);
    QFETCH(QString, language);
    // An invalid variant leaves the key out altogether, which keeps "never stored" apart from
    // "stored but empty".
    FakePreferences prefs(stored.isValid() ? QVariantMap{{"locale", stored}} : QVariantMap{});
    Localization localization(*prefs.store);
    QCOMPARE(localization.language(), language);
    // The language chosen at start is not written back, so an unsupported stored value stays as it
    // was until a language is set.
    QVERIFY(prefs.writes.isEmpty());
  }

  void theLanguagePickedInTheMenuIsKeptAcrossARestart() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrova.ini"));
    {
      engine::Engine engine;
      engine.registerPlugin(std::make_unique<plugins::PreferencesPlugin>(path));
      auto store = runTask(PreferencesStore::open(engine));
      Localization localization(*store);
      QCOMPARE(localization.language(), QStringLiteral("ru"));
      PopupLanguageMenu menu(localization);
      QSignalSpy changed(&localization, &Localization::languageChanged);
      const QList<QAction*> actions = menu.menu()->actions();
      QCOMPARE(actions.size(), 2);
      QCOMPARE(actions[0]->text(), QStringLiteral("English"));
      QCOMPARE(actions[1]->text(), QStringLiteral("Русский"));
      // This menu was given no callback, so the action changes the language itself.
      actions[0]->trigger();
      QCOMPARE(localization.language(), QStringLiteral("en"));
      QCOMPARE(changed.size(), 1);
    }
    // A copy: QSettings caches what this process wrote, so only a copy is read from the text.
    const QString copy = dir.filePath(QStringLiteral("restarted.ini"));
    // The block above has ended, so the first run's store and engine are destroyed before the
    // copy. The copy fails if there is no file, which also shows that the choice reached the disk.
    QVERIFY(QFile::copy(path, copy));
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::PreferencesPlugin>(copy));
    auto store = runTask(PreferencesStore::open(engine));
    Localization localization(*store);
    QCOMPARE(localization.language(), QStringLiteral("en"));
  }

  void boundTextsFollowTheLanguage() {
    FakePreferences prefs;
    Localization localization(*prefs.store);
    // Declared after the localization, so the screen and its child widgets go first and the
    // bindings never outlive what they follow.
    QWidget screen;
    auto* label = new QLabel(&screen);
    auto* button = new QPushButton(&screen);
    auto* gone = new QLabel(&screen);
    bindText(label, localization, QStringLiteral("connection.no_connection"));
    bindText(button, localization, QStringLiteral("check_version.continue"));
    bindToolTip(button, localization, QStringLiteral("app_modes.view.name"));
    bindText(gone, localization, QStringLiteral("errors.error"));
    int composed = 0;
    // The callback runs once at registration and again on each change, hence 1 here and 2 after
    // the switch; callers need no separate first call.
    onLanguageChanged(&screen, localization, [&] { ++composed; });
    QCOMPARE(label->text(), QStringLiteral("Нет соединения"));
    QCOMPARE(button->text(), QStringLiteral("продолжить"));
    QCOMPARE(composed, 1);

    delete gone;  // a destroyed widget is no longer updated
    QSignalSpy changed(&localization, &Localization::languageChanged);
    localization.setLanguage(QStringLiteral("en"));
    QCOMPARE(label->text(), QStringLiteral("No connection"));
    QCOMPARE(button->text(), QStringLiteral("continue"));
    QCOMPARE(button->toolTip(), QStringLiteral("View mode"));
    QCOMPARE(composed, 2);
    QCOMPARE(prefs.writes, (QList<QPair<QString, QVariant>>{{"locale", "en"}}));

    // Picking the current language again changes nothing on screen.
    localization.setLanguage(QStringLiteral("en"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(composed, 2);
  }

  void theMenuShowsTheCurrentFlag() {
    FakePreferences prefs({{"locale", "ru"}});
    Localization localization(*prefs.store);
    QStringList picked;
    // With a callback the menu only reports the picked code and leaves the language alone, so the
    // owner must call setLanguage itself.
    PopupLanguageMenu menu(localization, [&](const QString& language) { picked << language; });
    const QColor russianCentre = centreOf(menu.icon(), 24);
    QCOMPARE(russianCentre, centreOf(flagIcon(flagPath("ru"), 24), 24));
    // Guards the other comparisons: if both flags had the same centre colour, they would pass with
    // the wrong flag showing.
    QVERIFY(russianCentre != centreOf(flagIcon(flagPath("en"), 24), 24));

    // The callback decides; the face follows the language however it changes.
    menu.menu()->actions()[0]->trigger();
    QCOMPARE(picked, QStringList{"en"});
    QCOMPARE(localization.language(), QStringLiteral("ru"));
    localization.setLanguage(QStringLiteral("en"));
    QCOMPARE(centreOf(menu.icon(), 24), centreOf(flagIcon(flagPath("en"), 24), 24));
  }

  void aMissingFlagIsAnEmptySpace() {
    for (const QString& language : Localization::supportedLanguages()) {
      const QImage flag = flagIcon(flagPath(language), 32).pixmap(32, 32).toImage();
      // A flag that failed to load would come out blank, so this also shows that each supported
      // language has its picture.
      QVERIFY2(!fullyTransparent(flag), qPrintable(language));
      QCOMPARE(flag.pixelColor(0, 0).alpha(), 0);  // round
    }
    const QImage missing =
        flagIcon(QStringLiteral(":/assets/images/flags/xx.png"), 32).pixmap(32, 32).toImage();
    // The size is checked first because a null image would pass the transparency check too; a
    // missing flag must still take up its 32 by 32 space.
    QCOMPARE(missing.size(), QSize(32, 32));
    QVERIFY(fullyTransparent(missing));
  }
};

// The tests create widgets, menus and pixmaps, which need a QApplication; this macro sets one up
// when Qt Widgets is in use, whereas the guiless variant would not.
QTEST_MAIN(TestLocalization)
#include "tst_localization.moc"
