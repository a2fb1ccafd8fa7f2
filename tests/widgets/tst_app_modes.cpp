// The modes selector: the cards a role gets, what pressing one writes in each form, and the
// "show on start" check box bound to its setting.

#include "settings_fixture.h"

#include "core/widgets/kestrova_dialog.h"
#include "features/app_modes/app_mode_card.h"
#include "features/app_modes/app_mode_selector.h"
#include "features/app_modes/do_not_ask_again_check_box.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using testing_support::waitUntil;

// These tests build a selector over settings backed by a fake preferences plug-in, then compare
// the widgets, the settings object and the recorded writes. Values passed to the fixture are in
// the store before the selector exists, so they act as what an earlier run left behind. After a
// click the settings object is checked at once, while the write to the store is polled for. The
// metatype declaration lets a list of modes be a column of the role table.
Q_DECLARE_METATYPE(QList<AppMode>)

namespace {
// Keeps the order of the cards, so comparing the result checks their order as well as which modes
// are there.
QList<AppMode> modesOf(const AppModeSelector& selector) {
  QList<AppMode> modes;
  for (const AppModeCard* card : selector.cards()) modes.append(card->mode());
  return modes;
}
}  // namespace

class TestAppModes : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The role travels as an int and is cast back in the test, so only the list of modes needs a
  // metatype.
  void cardsFollowTheRole_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QList<AppMode>>("modes");
    QTest::newRow("basic") << static_cast<int>(UserRole::basic) << QList<AppMode>{AppMode::view};
    QTest::newRow("advanced") << static_cast<int>(UserRole::advanced)
                              << QList<AppMode>{AppMode::view};
    QTest::newRow("expert") << static_cast<int>(UserRole::expert)
                            << QList<AppMode>{AppMode::view, AppMode::annotation};
    QTest::newRow("root") << static_cast<int>(UserRole::root)
                          << QList<AppMode>{AppMode::view, AppMode::annotation};
  }

  void cardsFollowTheRole() {
    QFETCH(int, role);
    QFETCH(QList<AppMode>, modes);
    SettingsFixture f({}, static_cast<UserRole>(role));
    AppModeSelector selector(AppModeSelector::Form::page, *f.settings, *f.localization);
    QCOMPARE(modesOf(selector), modes);
    QVERIFY(selector.maximumWidth() <= 500);
    for (const AppModeCard* card : selector.cards()) {
      QCOMPARE(card->name(), f.localization->tr(appModeNameKey(card->mode())));
      QVERIFY(!card->description().isEmpty());
    }
    // Distinct icons for the modes.
    QVERIFY(AppModeCard::iconName(AppMode::view) != AppModeCard::iconName(AppMode::annotation));
    QVERIFY(AppModeCard::iconName(AppMode::annotation) != AppModeCard::iconName(AppMode::study));
  }

  void pageCardWritesTheModeAndMovesOn() {
    SettingsFixture f({}, UserRole::expert);
    AppModeSelector selector(AppModeSelector::Form::page, *f.settings, *f.localization);
    selector.show();
    // The spy must be connected before the click, since it records only signals emitted after
    // that.
    QSignalSpy chosen(&selector, &AppModeSelector::modeChosen);
    // An expert's cards are view, then annotation, so index 1 is annotation.
    QTest::mouseClick(selector.cards().at(1), Qt::LeftButton);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().value<AppMode>(), AppMode::annotation);
    QCOMPARE(f.settings->appMode(), AppMode::annotation);
    // Annotation is stored as 1. The fixture's callback fills the map of writes, so the test polls
    // for the value.
    QVERIFY(waitUntil([&] { return f.writes.value(QStringLiteral("settings::appMode")) == 1; }));
    // The page form highlights nothing.
    for (const AppModeCard* card : selector.cards()) QVERIFY(!card->isSelected());
  }

  void dialogHighlightsTheCurrentModeAndStaysOpen() {
    // The stored 1 makes annotation the current mode before the dialog opens.
    SettingsFixture f({{QStringLiteral("settings::appMode"), 1}}, UserRole::admin);
    QWidget host;
    host.resize(800, 600);
    host.show();
    // A QPointer turns null if the dialog is deleted, so the check after the click can't touch a
    // dangling pointer.
    QPointer<KestrovaDialog> dialog =
        AppModeSelector::openDialog(*f.settings, *f.localization, &host);
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->title(), f.localization->tr(QStringLiteral("app_modes.app_mode")));
    auto* selector = qobject_cast<AppModeSelector*>(dialog->content());
    QVERIFY(selector);
    QCOMPARE(selector->form(), AppModeSelector::Form::dialog);
    // Gathers every highlighted card, so the comparisons fail if none or two are highlighted, not
    // just if the wrong one is.
    const auto selected = [&] {
      QList<AppMode> modes;
      for (const AppModeCard* card : selector->cards())
        if (card->isSelected()) modes.append(card->mode());
      return modes;
    };
    QCOMPARE(selected(), QList<AppMode>{AppMode::annotation});
    QTest::mouseClick(selector->cards().at(0), Qt::LeftButton);
    QCOMPARE(f.settings->appMode(), AppMode::view);
    QCOMPARE(selected(), QList<AppMode>{AppMode::view});
    QVERIFY(dialog && dialog->isVisible());
    dialog->close();
  }

  void checkBoxShowsAndSetsShowOnStart() {
    // Starting from a stored 0 fixes the box as unchecked, so the single click must turn the
    // setting on and write 1.
    SettingsFixture f({{QStringLiteral("settings::showAppModeSelectorOnStart"), 0}},
                      UserRole::expert);
    AppModeSelector selector(AppModeSelector::Form::page, *f.settings, *f.localization);
    selector.show();
    DoNotAskAgainCheckBox* box = selector.checkBox();
    QCOMPARE(box->text(), f.localization->tr(QStringLiteral("app_modes.show_on_start")));
    QVERIFY(!box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(f.settings->showAppModeSelectorOnStart().value());
    QVERIFY(waitUntil([&] {
      return f.writes.value(QStringLiteral("settings::showAppModeSelectorOnStart")) == 1;
    }));
    // A change made elsewhere shows here.
    f.settings->showAppModeSelectorOnStart().setValue(false);
    // The click left the box checked, so seeing it unchecked proves that it followed the setting.
    QVERIFY(waitUntil([&] { return !box->isChecked(); }));
  }
};

QTEST_MAIN(TestAppModes)
#include "tst_app_modes.moc"
