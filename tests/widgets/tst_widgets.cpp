// The shared screen elements driven as a user would: the dialog bound to a setting, the toolbar
// button's cool-down, the expansion tile across rebuilds, the list card's hover colours, the
// two-line text, the inactive wrapper and the message bar.

#include "settings_fixture.h"

#include "core/themes/theme.h"
#include "core/widgets/custom_expansion_tile.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/inactive.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/kestrova_list_card.h"
#include "core/widgets/page_storage.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toolset_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

// The two layouts of the tag filter, as a tag dialog offers them.
QList<DialogSwitchableContent> tagDialogContents() {
  // Each entry pairs a text key with a function that builds its widget, so a label exists only
  // once its builder is called. The order matters: the tests use the position both as the menu
  // index and as the stored number, with 0 for the column and 1 for the chips.
  return {{QStringLiteral("tags.dropdown"),
           [] { return static_cast<QWidget*>(new QLabel(QStringLiteral("column"))); }},
          {QStringLiteral("tags.chips"),
           [] { return static_cast<QWidget*>(new QLabel(QStringLiteral("chips"))); }}};
}

// Gives a null string when the content is missing or not a QLabel, so a comparison with an
// expected text fails instead of reading through a null pointer.
QString shownText(const KestrovaDialog* dialog) {
  const auto* label = qobject_cast<const QLabel*>(dialog->content());
  return label ? label->text() : QString();
}

// Sends the enter or leave event straight to the widget, so the outcome doesn't depend on where
// the real cursor is. sendEvent returns after the event is handled, which lets callers check the
// new state on the next line.
void hover(QWidget* widget, bool on) {
  if (on) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
  }
}

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data supplies the rows
// for the slot it is named after, which runs once per row; the type given to QFETCH has to match
// the type of the column.
class TestWidgets : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void dialogOpensOnTheStoredContentAndStoresAPick_data() {
    QTest::addColumn<int>("stored");
    QTest::newRow("column stored") << 0;
    QTest::newRow("chips stored") << 1;
  }

  void dialogOpensOnTheStoredContentAndStoresAPick() {
    QFETCH(int, stored);
    // The value is seeded before the dialog is built, so the dialog has to open on it: a stored 1
    // must show "chips" straight away, without a later change signal.
    SettingsFixture f({{QStringLiteral("settings::tagDialogView"), stored}});
    auto* dialog = KestrovaDialog::switchable(
        tagDialogContents(), bindContentToSetting(*f.settings, f.settings->tagDialogView()),
        *f.localization, {});
    // Declared after the fixture, so the dialog is destroyed first and its binding never outlives
    // the settings it refers to.
    QScopedPointer<KestrovaDialog> guard(dialog);
    const QStringList names{QStringLiteral("column"), QStringLiteral("chips")};
    QCOMPARE(dialog->currentContentIndex(), stored);
    QCOMPARE(shownText(dialog), names[stored]);

    // The menu lists both contents, the shown one ticked; picking the other switches and stores.
    QVERIFY(dialog->switchButton());
    QTest::mouseClick(dialog->switchButton(), Qt::LeftButton);
    const QList<QAction*> actions = dialog->switchMenu()->actions();
    QCOMPARE(actions.size(), 2);
    QVERIFY(actions[stored]->isChecked());
    // With two contents this is the index that isn't stored: 0 gives 1 and 1 gives 0. It serves as
    // the action to pick and as the value expected afterwards.
    const int other = 1 - stored;
    // Triggering the action directly doesn't close the popup as a click on it would, hence the
    // explicit hide.
    actions[other]->trigger();
    dialog->switchMenu()->hide();
    QCOMPARE(dialog->currentContentIndex(), other);
    QCOMPARE(shownText(dialog), names[other]);
    QCOMPARE(static_cast<int>(f.settings->tagDialogView().value()), other);
    // The setting's value is compared at once above, but the write to storage may land later, so
    // it is waited for before its content is read.
    QVERIFY(
        waitUntil([&] { return f.writes.contains(QStringLiteral("settings::tagDialogView")); }));
    QCOMPARE(f.writes.value(QStringLiteral("settings::tagDialogView")).toInt(), other);
  }

  void dialogFollowsTheSettingChangedElsewhere() {
    SettingsFixture f;
    // The dialog is expected to delete itself after closing. The QPointer turns null at that
    // moment, which is what the last check waits for.
    QPointer<KestrovaDialog> dialog = KestrovaDialog::switchable(
        tagDialogContents(), bindContentToSetting(*f.settings, f.settings->tagDialogView()),
        *f.localization, {});
    QCOMPARE(shownText(dialog), QStringLiteral("column"));
    f.settings->tagDialogView().setValue(TagDialogView::chips);
    QVERIFY(waitUntil([&] { return shownText(dialog) == QStringLiteral("chips"); }));
    // The close button closes the dialog, which then goes away.
    dialog->show();
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return dialog.isNull(); }));
  }

  void dialogWithOneContentHasNoSwitchMenu() {
    SettingsFixture f;
    KestrovaDialog::Options options;
    options.titleKey = QStringLiteral("app_modes.app_mode");
    options.showCloseButton = false;
    QScopedPointer<KestrovaDialog> dialog(KestrovaDialog::singleContent(
        new QLabel(QStringLiteral("body")), *f.localization, options));
    QVERIFY(!dialog->switchButton());
    QVERIFY(!dialog->closeButton());
    QCOMPARE(dialog->title(), f.localization->tr(QStringLiteral("app_modes.app_mode")));
    QVERIFY(dialog->maximumWidth() <= 500);
  }

  void toolsetButtonPresses_data() {
    QTest::addColumn<int>("coolDownMs");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("pressesCounted");
    QTest::newRow("no cool-down") << 0 << true << 2;
    QTest::newRow("1.5 s cool-down") << 1500 << true << 1;
    QTest::newRow("disabled") << 0 << false << 0;
  }

  void toolsetButtonPresses() {
    QFETCH(int, coolDownMs);
    QFETCH(bool, enabled);
    QFETCH(int, pressesCounted);
    ToolsetButton button(QStringLiteral("brush"));
    // A zero row leaves the button as constructed, so it also checks that there is no cool-down by
    // default.
    if (coolDownMs) button.setCoolDown(std::chrono::milliseconds(coolDownMs));
    button.setEnabled(enabled);
    button.show();
    QSignalSpy pressed(&button, &ToolsetButton::pressed);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Two clicks are sent. With a 1500 ms cool-down the first counts and the second falls inside
    // the blocked time, giving 1; without one both count, giving 2; a disabled widget gets no
    // mouse input, giving 0.
    QCOMPARE(pressed.size(), pressesCounted);
    QCOMPARE(button.isBlocked(), coolDownMs > 0);
    QCOMPARE(button.isActive(), enabled && coolDownMs == 0);
    if (coolDownMs) {
      // Once the cool-down has passed the button answers again.
      QVERIFY(waitUntil([&] { return !button.isBlocked(); }, 3s));
      QTest::mouseClick(&button, Qt::LeftButton);
      QCOMPARE(pressed.size(), pressesCounted + 1);
    }
  }

  void expansionTileKeepsItsStateAcrossRebuilds() {
    QWidget page;
    // The storage belongs to the page and not to a tile, so what it holds can survive a tile being
    // deleted.
    new PageStorage(&page);
    auto* column = new QVBoxLayout(&page);
    int built = 0;
    // Returns new labels on each call, since a closed tile drops its children and can't be handed
    // the same ones again. The counter shows when the tile really builds.
    const auto children = [&built] {
      ++built;
      return QList<QWidget*>{new QLabel(QStringLiteral("one")), new QLabel(QStringLiteral("two"))};
    };
    auto* tile = new CustomExpansionTile(QStringLiteral("group-a"), children, false, &page);
    column->addWidget(tile);
    page.show();
    QVERIFY(!tile->isExpanded());
    QVERIFY(!tile->body());
    QCOMPARE(built, 0);  // nothing is built while closed

    QSignalSpy changed(tile, &CustomExpansionTile::expansionChanged);
    QTest::mouseClick(tile->header(), Qt::LeftButton);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toBool(), true);
    QVERIFY(tile->isExpanded());
    // Checked before events are processed again, while the opening has only begun; the body's
    // height is measured only after the animation has ended.
    QVERIFY(tile->isAnimating());
    QVERIFY(waitUntil([&] { return !tile->isAnimating(); }, 2s));
    QCOMPARE(built, 1);
    QVERIFY(tile->body()->height() > 20);

    // The page rebuilds its content: the new tile opens as the user left it, without animating.
    delete tile;
    // The initial state passed here is still false, so the tile can only be open because the state
    // kept under "group-a" wins over that argument.
    auto* rebuilt = new CustomExpansionTile(QStringLiteral("group-a"), children, false, &page);
    column->addWidget(rebuilt);
    QVERIFY(rebuilt->isExpanded());
    QVERIFY(!rebuilt->isAnimating());
    QCOMPARE(built, 2);

    // Closed again, the children go away once the animation ends; another tile has its own state.
    QTest::mouseClick(rebuilt->header(), Qt::LeftButton);
    // The state flips with the click, while the body stays until the closing animation is over, so
    // only the body has to be waited for.
    QVERIFY(!rebuilt->isExpanded());
    QVERIFY(waitUntil([&] { return !rebuilt->body(); }, 2s));
    // Nothing is kept under "group-b", so here the argument true decides. The last tile below also
    // passes true but reuses "group-a", whose kept closed state wins.
    auto* other = new CustomExpansionTile(QStringLiteral("group-b"), children, true, &page);
    QVERIFY(other->isExpanded());
    delete rebuilt;
    auto* closed = new CustomExpansionTile(QStringLiteral("group-a"), children, true, &page);
    QVERIFY(!closed->isExpanded());
  }

  // Selection picks the colour role even under the pointer; hovering then only raises the opacity
  // from 0.7 to 1.0. Without selection, hovering changes the role and the opacity stays at 1.0.
  void listCardFill_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("role");
    QTest::addColumn<double>("opacity");
    QTest::newRow("selected and hovered") << true << true << "secondaryContainer" << 1.0;
    QTest::newRow("selected") << true << false << "secondaryContainer" << 0.7;
    QTest::newRow("hovered") << false << true << "surfaceContainerLow" << 1.0;
    QTest::newRow("plain") << false << false << "surfaceContainerLowest" << 1.0;
  }

  void listCardFill() {
    QFETCH(bool, selected);
    QFETCH(bool, hovered);
    QFETCH(QString, role);
    QFETCH(double, opacity);
    KestrovaListCard card;
    card.setTitle(QStringLiteral("Dataset"));
    card.setSelected(selected);
    card.show();
    QSignalSpy entered(&card, &KestrovaListCard::pointerEntered);
    QSignalSpy exited(&card, &KestrovaListCard::pointerExited);
    // Rows without hover still enter and then leave, so they check that the card returns to its
    // resting fill. That is why one entry is expected in every row, but an exit only in those.
    hover(&card, true);
    if (!hovered) hover(&card, false);
    QCOMPARE(card.isHovered(), hovered);
    QCOMPARE(entered.size(), 1);
    QCOMPARE(exited.size(), hovered ? 0 : 1);
    const ColorScheme& s = KestrovaTheme::of(&card)->scheme;
    const QColor base = role == "secondaryContainer"    ? s.secondaryContainer
                        : role == "surfaceContainerLow" ? s.surfaceContainerLow
                                                        : s.surfaceContainerLowest;
    // Compared with no wait, so the fill must already be final when the events return. The
    // selected row, for example, expects secondaryContainer at 0.7.
    QCOMPARE(card.fillColor(), withOpacity(base, opacity));
    // A tap anywhere on the card is one tap.
    QSignalSpy tapped(&card, &KestrovaListCard::tapped);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(card.width() - 4, card.height() / 2));
    QCOMPARE(tapped.size(), 1);
  }

  void elidedLabelStopsAtItsLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("elided");
    const QString long_ = QStringLiteral(
        "A collection of lung biopsies scanned at forty times magnification for the spring study");
    QTest::newRow("short") << QStringLiteral("Lung") << 2 << 1 << false;
    QTest::newRow("long in two lines") << long_ << 2 << 2 << true;
    QTest::newRow("long in one line") << long_ << 1 << 1 << true;
    // There is no space to wrap at, so the text has to break inside the word to fill the second
    // line.
    QTest::newRow("one long word") << QString(60, u'x') << 2 << 2 << true;
    QTest::newRow("a new line") << QStringLiteral("Done\nFPS: 12") << 2 << 2 << false;
    QTest::newRow("a new line, one line") << QStringLiteral("Done\nFPS: 12") << 1 << 1 << false;
  }

  void elidedLabelStopsAtItsLines() {
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(int, lines);
    QFETCH(bool, elided);
    ElidedLabel label(text, TextRole::bodyLarge);
    label.setMaxLines(maxLines);
    label.resize(160, 100);
    const double lineHeight = QFontMetricsF(label.font()).lineSpacing();
    // Turns the height into a line count. Rounding absorbs the gap between a whole-pixel height
    // and a fractional spacing: at a spacing of 19.6, a height of 40 gives 2.04, which counts as
    // 2.
    QCOMPARE(qRound(label.heightForWidth(160) / lineHeight), lines);
    QCOMPARE(label.isElided(), elided);
  }

  void inactiveLetsNoPointerThrough() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Go"));
    layout->addWidget(new Inactive(button, true));
    window.show();
    // The click below goes to the native window, which has to be on screen before it can pass the
    // press on to a widget.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(button, &QPushButton::clicked);
    // Through the window, as a real pointer comes: the press lands where the button is drawn.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      button->mapTo(&window, button->rect().center()));
    QCOMPARE(clicked.size(), 0);
  }

  void snackBarShowsTheLatestMessageForAWhile() {
    QWidget window;
    window.resize(600, 400);
    window.show();
    showSnackBar(&window, QStringLiteral("first"), 5s);
    QPointer<SnackBar> bar = showSnackBar(&window, QStringLiteral("second"), 100ms);
    // The first message would last 5 s, so a single remaining bar means the second replaced it
    // rather than waiting its turn. The old bar may take a moment to go, hence the wait.
    QVERIFY(waitUntil([&] { return window.findChildren<SnackBar*>().size() == 1; }));
    QCOMPARE(bar->text(), QStringLiteral("second"));
    QVERIFY(bar->geometry().bottom() > window.height() / 2);
    // The 2 s limit is well below the first message's 5 s, so the bar must go by its own 100 ms
    // duration.
    QVERIFY(waitUntil([&] { return bar.isNull(); }, 2s));
  }
};

// Supplies main() with the application object that must exist before any widget is made. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
