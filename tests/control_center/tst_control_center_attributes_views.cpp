// The dataset and image attribute tabs on the offscreen platform against the real
// kestrova-server: chips and cards built from the server's attributes, edits and deletions that
// reach the server, the image selector, and which chip a tap selects.

#include "content_builder.h"
#include "server_harness.h"

#include "core/app_services.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "core/widgets/icon_button.h"
#include "features/control_center/ccntr_pieces.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/control_center.h"
#include "features/control_center/ds_attr_cubit.h"
#include "features/control_center/ds_attr_view.h"
#include "features/control_center/img_attr_cubit.h"
#include "features/control_center/img_attr_view.h"
#include "features/session/session_services.h"
#include "platform/preferences_store.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/engine.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

// Fills in just the session id and the role; the role falls back to expert, which is what the
// tests here use.
AuthCredentials credentialsOf(const std::string& sid, UserRole role = UserRole::expert) {
  AuthCredentials credentials;
  credentials.sid = QString::fromStdString(sid);
  credentials.role = role;
  return credentials;
}

// Keeps the order of the chips, so comparing the result with a list checks the sorting of a view
// as well as its contents.
QStringList textsOf(const QList<TextChip*>& chips) {
  QStringList texts;
  for (const TextChip* chip : chips) texts << chip->text();
  return texts;
}

// The click goes to the window's handle and not to the target widget, so Qt looks up the widget
// under the point itself, as it does for a real tap. The target's centre is therefore mapped into
// window coordinates. The window has to be shown first, because the handle exists only once the
// native window does.
void tapAt(QWidget* window, QWidget* target) {
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                    target->mapTo(window, target->rect().center()));
}

// Answers the puzzle of an open confirmation.
void solve(DangerousAction* dialog) {
  // The puzzle's numbers and the dialog's buttons run in parallel, so the position of the answer
  // is the position of its button. With the numbers 4, 7, 2 and the answer 7, the index is 1 and
  // the second button is clicked.
  const NumberPuzzle puzzle = dialog->currentPuzzle();
  dialog->puzzleButtons()[puzzle.numbers.indexOf(puzzle.answer)]->click();
}

}  // namespace

// One server, one expert session and one pair of connectors serve the whole run; a test that needs
// content makes its own dataset under a fresh name, so tests do not see each other's changes. The
// order of the members matters: they are destroyed from the last to the first, so the connectors
// go before the localization, the preferences and the engine, and the server goes last.
class TestControlCenterAttributesViews : public QObject {
  Q_OBJECT

  ServerHarness server;
  engine::Engine engine;
  std::unique_ptr<platform::PreferencesStore> preferences;
  std::unique_ptr<Localization> localization;
  std::string expertSid;
  std::unique_ptr<DataRepository> repo;
  std::unique_ptr<RemoteControlConnector> control;
  int datasetCounter = 0;

  // Built afresh on each call from the server's ports, so it may be called only after initTestCase
  // has started the server.
  ConnectionConfig config() const { return ConnectionConfig("localhost", server.servicePorts()); }
  // Reads the database directly, past the repository and the cubits under test, so a check made
  // with it proves that a change was really stored.
  QString sqlText(const QString& statement) const {
    return QString::fromStdString(server.sql(statement.toStdString()));
  }
  // The counter is raised before use and shared by all bases: the first call gives "View ds 1",
  // and a following one with another base ends in 2. Unique names matter because choose() finds a
  // dataset by its name.
  QString uniqueName(const QString& base) { return base + QString::number(++datasetCounter); }

  // Chooses the dataset of `id` in a selector, as a user would.
  static bool choose(CCntrDatasetSelector* selector, const QString& name) {
    // The selector is missing until the view has loaded its datasets, so a null one counts as a
    // failed choice instead of a crash.
    if (!selector) return false;
    const int index = selector->comboBox()->findText(name);
    if (index < 0) return false;
    // Setting the index from code does not make a combo box emit activated, which Qt keeps for
    // choices of the user, so the signal is sent by hand. The index is set first so that a
    // receiver that reads the box already finds the new entry.
    selector->comboBox()->setCurrentIndex(index);
    Q_EMIT selector->comboBox()->activated(index);
    return true;
  }

 private Q_SLOTS:
  // Runs once before the tests, and the steps build on each other: the server must be up before a
  // user can log in, the preferences must be faked before the store is opened, and the
  // localization reads the opened store.
  void initTestCase() {
    QVERIFY(server.start());
    expertSid = server.loginSid(server.createUser(2));
    // The language is pinned to English because a test below compares a dialog with a literal
    // English sentence.
    testing_support::fakePreferences(engine, {{QStringLiteral("locale"), "en"}});
    preferences = runTask(platform::PreferencesStore::open(engine));
    localization = std::make_unique<Localization>(*preferences);
    // The repository reads through the info service and the connector changes things through the
    // control service; both act under the same expert session.
    repo = std::make_unique<DataRepository>(credentialsOf(expertSid), config().infoService());
    control = std::make_unique<RemoteControlConnector>(
        config().controlService(), MetadataFromSid::buildCallOptions(credentialsOf(expertSid)));
  }

  // A tap on a chip selects it whatever the chip selected before does on seeing the same tap; a
  // tap elsewhere deselects the selected chip, and only that one.
  void aTapSelectsOneChipAndOnlyTheSelectedOneLetsGo() {
    // Chips inside a row inside the window, as the tabs hold them: a tap a chip leaves alone
    // travels on to the row.
    QWidget window;
    auto* outer = new QHBoxLayout(&window);
    auto* container = new QWidget(&window);
    outer->addWidget(container);
    auto* row = new QHBoxLayout(container);
    QString selected;
    QStringList selects, deselects;
    QList<TextChip*> chips;
    // The loop variable lives for one turn only, so the actions capture the name by value and
    // everything else by reference.
    for (const QString name : {"A", "B", "C"}) {
      TextChip::Actions actions;
      actions.select = [&, name] {
        selected = name;
        selects << name;
      };
      actions.deselect = [&, name] {
        deselects << name;
        // The guard makes the result independent of which chip reacts first. On a tap from A to B,
        // if B's select runs first, A's deselect finds "B" and leaves it; if A's deselect runs
        // first, it clears "A" and B's select then sets "B".
        if (selected == name) selected.clear();
      };
      auto* chip = new TextChip(name, *localization, std::move(actions), std::nullopt, container);
      row->addWidget(chip);
      chips << chip;
    }
    auto* elsewhere = new QLabel("elsewhere", container);
    row->addWidget(elsewhere);
    window.resize(600, 80);
    window.show();
    // Clicks are sent through the window's handle, so the window has to be exposed and laid out
    // before the first tap.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // What is expected after a tap: the name of the selected chip, empty for none, and the log of
    // deselections from the start of the test, not just those of this step.
    struct Step {
      QWidget* tap;
      QString selected;
      QStringList deselects;
    };
    // Because the log grows, a second reaction to one tap would show up. Moving from A to B adds
    // "A", moving on to C adds "B", the tap on the label adds "C", and the last two taps must
    // leave the log at three entries.
    const QList<Step> steps{
        {chips[0], "A", {}},
        {chips[1], "B", {"A"}},
        {chips[1], "B", {"A"}},  // tapping the selected chip again keeps it
        {chips[2], "C", {"A", "B"}},
        {elsewhere, "", {"A", "B", "C"}},
        {elsewhere, "", {"A", "B", "C"}},  // nothing selected: nobody reacts
        {container, "", {"A", "B", "C"}},
    };
    for (const Step& step : steps) {
      tapAt(&window, step.tap);
      QCOMPARE(selected, step.selected);
      QCOMPARE(deselects, step.deselects);
      // Checks the chips' own state next to what the callbacks reported. With an empty expected
      // name no chip matches, so none may be selected.
      for (TextChip* chip : chips) QCOMPARE(chip->isSelected(), chip->text() == step.selected);
    }
  }

  // The tabs of the control center are these views, for an expert as for an administrator.
  void theControlCenterShowsTheAttributeTabs() {
    // The connector, the repository and the service structs are declared before the control
    // center, so they outlive it: it is handed pointers to them.
    RemoteControlConnector connector(config().controlService(),
                                     MetadataFromSid::buildCallOptions(credentialsOf(expertSid)));
    DataRepository dataRepo(credentialsOf(expertSid), config().infoService());
    AppServices app;
    app.engine = &engine;
    app.localization = localization.get();
    SessionServices session;
    session.credentials = credentialsOf(expertSid);
    session.dataRepo = &dataRepo;
    session.controlConnector = &connector;
    ControlCenter center(app, session);
    QVERIFY(qobject_cast<DatasetsAttrView*>(center.tabs()->widget(1)));
    QVERIFY(qobject_cast<ImagesAttrView*>(center.tabs()->widget(3)));
    QVERIFY(center.dsAttrCubit() && center.imgAttrCubit());
    // Loaded alone is not enough for the datasets tab: its fields must have arrived too, unless
    // there is no dataset to read them for. get_if gives null while a cubit is in another state,
    // which simply keeps the wait going.
    QVERIFY(waitUntil(
        [&] {
          const auto* d = std::get_if<CCntrDsAttrStateLoaded>(&center.dsAttrCubit()->state());
          return d && (d->fields || !d->dataset) &&
                 std::get_if<CCntrImgAttrStateLoaded>(&center.imgAttrCubit()->state());
        },
        10s));
  }

  // Fields and families as chips sorted by name, outside text shown as it is, the descriptions,
  // and edits and deletions that reach the server.
  void theDatasetTabShowsAndEdits() {
    const ContentBuilder content(server);
    const QString name = uniqueName("View ds ");
    const int ds = content.dataset(
        {.name = name, .shortDescription = "<i>short</i>", .description = "detailed"});
    // The ids come back in the order of the names, so img[0] is x and img[2] is z.
    const QList<int> img = content.images(ds, QStringList{"x", "y", "z"});
    // A right-to-left name, which the view must show unchanged. The order expected below, markup,
    // Latin, Hebrew, is that of the first characters' code points.
    const QString rtl = QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd");
    const int patient = content.field(ds, "Patient");
    content.field(ds, "<b>bold</b>");
    content.field(ds, rtl);
    // Two of the three images get a value, so the count in the deletion warning must be 2 and
    // cannot be mistaken for the number of images.
    content.fieldValue(img[0], patient, "P1");
    content.fieldValue(img[2], patient, "P3");
    // Stain is made before Organ, and HE before Alcian, so the sorted order expected below cannot
    // come from the order of creation.
    const int stain = content.tagFamily(ds, "Stain");
    content.tagFamily(ds, "Organ");
    const int he = content.tag(stain, "HE");
    content.tag(stain, "Alcian");
    content.tagImages(he, {img[0], img[1], img[2]});

    CCntrStatusCubit status;
    CCntrDsAttrCubit cubit(*control, *repo, status);
    DatasetsAttrView view(cubit, *localization);
    view.resize(1000, 800);
    view.show();
    QVERIFY(waitUntil([&] { return view.selector() != nullptr; }, 10s));
    QVERIFY(choose(view.selector(), name));
    // The parts of the view are asked for again in each poll and tested for null, since they can
    // be missing or replaced while content loads.
    QVERIFY(waitUntil([&] { return view.fieldsView() && view.fieldsView()->chips().size() == 3; },
                      10s));
    QCOMPARE(textsOf(view.fieldsView()->chips()), (QStringList{"<b>bold</b>", "Patient", rtl}));
    QVERIFY(view.fieldsView()->addButton()->isEnabled());
    const QList<TagFamilyView*> families = view.familiesView()->families();
    QCOMPARE(families.size(), 2);
    QCOMPARE(families[0]->familyChip()->text(), QStringLiteral("Organ"));
    QCOMPARE(textsOf(families[1]->tagChips()), (QStringList{"Alcian", "HE"}));
    QVERIFY(view.shortDescription() && view.detailedDescription());
    QCOMPARE(view.shortDescription()->text()->text(), QStringLiteral("<i>short</i>"));
    // A QLabel left at its default guesses the format and would render the bold name as markup, so
    // labels that carry outside text must be set to plain text.
    for (QLabel* label : view.findChildren<QLabel*>()) {
      if (label->text().contains('<') || label->text() == rtl)
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // The warning counts the field's values on the server; the right number deletes it.
    DangerousAction* dialog = view.fieldsView()->confirmDelete(patient);
    // The text stays empty until the count has come from the server.
    QVERIFY(waitUntil([&] { return !dialog->descriptionText().isEmpty(); }, 10s));
    QCOMPARE(dialog->descriptionText(),
             localization->tr(
                 QStringLiteral("control_center.section.attributes.delete_field_warning_p1")) +
                 "2" +
                 localization->tr(
                     QStringLiteral("control_center.section.attributes.delete_field_warning_p2")));
    solve(dialog);
    QVERIFY(waitUntil([&] { return view.fieldsView() && view.fieldsView()->chips().size() == 2; },
                      10s));
    // Both values, P1 and P3, have to go together with their field.
    QCOMPARE(
        sqlText(
            QString("SELECT count(*) FROM image_field_values WHERE field_id = %1").arg(patient)),
        "0");

    // The tag's warning counts its three images.
    DangerousAction* tagDialog = view.familiesView()->families()[1]->confirmDeleteTag(he);
    QVERIFY(waitUntil([&] { return !tagDialog->descriptionText().isEmpty(); }, 10s));
    QVERIFY(tagDialog->descriptionText().contains("3"));
    tagDialog->close();

    // Renaming a tag through its chip, and the detailed description through its text.
    TextChip* alcian = view.familiesView()->families()[1]->tagChips()[0];
    alcian->startEditing();
    alcian->field()->setText("PAS");
    // Return ends the editing of the one-line chip. The description below is a multi-line text
    // with a line break in it, so its editing is finished by a direct call.
    QTest::keyClick(alcian->field(), Qt::Key_Return);
    QVERIFY(waitUntil(
        [&] {
          // The renamed tag also changes places: Alcian stood before HE, PAS stands behind it. The
          // match therefore shows the new name and the new sorting.
          return view.familiesView() && view.familiesView()->families().size() == 2 &&
                 textsOf(view.familiesView()->families()[1]->tagChips()) ==
                     QStringList{"HE", "PAS"};
        },
        10s));
    CustomEditableText* detailed = view.detailedDescription()->text();
    detailed->startEditing();
    detailed->field()->setPlainText("new\ndetails");
    detailed->finishEditing();
    QVERIFY(waitUntil(
        [&] {
          return view.detailedDescription() &&
                 view.detailedDescription()->text()->text() == "new\ndetails";
        },
        10s));
    // The text on the screen does not prove that it was stored, so the database is polled
    // separately.
    QVERIFY(waitUntil(
        [&] {
          return sqlText(QString("SELECT description FROM datasets WHERE id = %1").arg(ds)) ==
                 "new\ndetails";
        },
        10s));
    // The reloads caused by the edits must not move the selector to another dataset.
    QCOMPARE(view.selector()->comboBox()->currentText(), name);
  }

  // The image selector walks through the images; the cards show the current image's values and
  // tags; edits, added and removed tags reach the server for that image.
  void theImageTabShowsAndEdits() {
    const ContentBuilder content(server);
    const QString name = uniqueName("View img ");
    const int ds = content.dataset(name);
    // Made in reverse order of name: y is img[0] and x is img[1]. The selector sorts, so it starts
    // at x, and the checks below look at img[1].
    const QList<int> img = content.images(ds, QStringList{"y", "x"});
    const int f1 = content.field(ds, "F1");
    // F2 gets no value here, yet it must have a text in the card; the edit further down gives it
    // its first value.
    const int f2 = content.field(ds, "F2");
    content.fieldValue(img[1], f1, "x1");
    const int stain = content.tagFamily(ds, "Stain");
    const int organ = content.tagFamily(ds, "Organ");
    const int he = content.tag(stain, "HE");
    const int ihc = content.tag(stain, "IHC");
    content.tag(stain, "Alcian");
    const int kidney = content.tag(organ, "Kidney");
    content.tagImages(he, {img[1]});
    content.tagImages(kidney, {img[1]});

    CCntrStatusCubit status;
    CCntrImgAttrCubit cubit(*control, *repo, status);
    ImagesAttrView view(cubit, *localization);
    view.resize(1000, 800);
    view.show();
    QVERIFY(waitUntil([&] { return view.datasetSelector() != nullptr; }, 10s));
    QVERIFY(choose(view.datasetSelector(), name));
    QVERIFY(waitUntil([&] { return view.tagsView() && view.imageSelector()->count() == 2; }, 10s));
    QCOMPARE(view.imageSelector()->currentText(), QStringLiteral("x"));
    QCOMPARE(view.imageSelector()->itemText(1), QStringLiteral("y"));
    QCOMPARE(view.fieldsView()->texts().size(), 2);
    QCOMPARE(view.fieldsView()->texts()[0]->text(), QStringLiteral("x1"));

    // Organ: Kidney is on the image, so no add button; Stain offers what the image lacks.
    const QList<TagsControlView::FamilyRow>& rows = view.tagsView()->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].family.name, QStringLiteral("Organ"));
    QVERIFY(!rows[0].add);
    QCOMPARE(textsOf(rows[1].tagChips), QStringList{"HE"});
    QVERIFY(rows[1].add);
    // The argument is the row, here Stain. The test holds the menu and drops it once the action
    // has been triggered.
    std::unique_ptr<QMenu> menu(view.tagsView()->addMenu(1));
    QStringList offered;
    for (QAction* a : menu->actions()) offered << a->text();
    QCOMPARE(offered, (QStringList{"Alcian", "IHC"}));
    // The second action is IHC, after Alcian.
    menu->actions()[1]->trigger();
    menu.reset();
    QVERIFY(waitUntil(
        [&] {
          return view.tagsView() && view.tagsView()->rows().size() == 2 &&
                 textsOf(view.tagsView()->rows()[1].tagChips) == QStringList{"HE", "IHC"};
        },
        10s));
    QCOMPARE(sqlText(QString("SELECT count(*) FROM image_tags WHERE image_id = %1 AND tag_id = %2")
                         .arg(img[1])
                         .arg(ihc)),
             "1");

    // Removing HE asks first, naming the tag, its family and the image.
    const auto& stainRow = view.tagsView()->rows()[1];
    // The tags of a row run in the same order as its chips, so tags[0] is HE. Taking a tag off one
    // image needs a plain confirmation, not the number puzzle that guards the deletion of a field.
    DangerousAction* dialog = view.tagsView()->confirmRemove(stainRow.family, stainRow.tags[0]);
    QVERIFY(waitUntil([&] { return !dialog->descriptionText().isEmpty(); }));
    QCOMPARE(dialog->descriptionText(),
             QStringLiteral("This will delete tag HE (Stain) from images x.\nAre you sure?"));
    dialog->confirmButton()->click();
    QVERIFY(waitUntil(
        [&] {
          return view.tagsView() && view.tagsView()->rows().size() == 2 &&
                 textsOf(view.tagsView()->rows()[1].tagChips) == QStringList{"IHC"};
        },
        10s));

    // An edited value lands on this image's row of that field.
    CustomEditableText* second = view.fieldsView()->texts()[1];
    second->startEditing();
    second->field()->setPlainText("edited");
    second->finishEditing();
    // The query returns image and field joined by a colon, so one comparison shows that the value
    // went to x and F2. No other test stores the value 'edited', which keeps the query to this one
    // row.
    QVERIFY(waitUntil(
        [&] {
          return sqlText(
                     "SELECT image_id || ':' || field_id FROM image_field_values WHERE "
                     "value = 'edited'") == QString("%1:%2").arg(img[1]).arg(f2);
        },
        10s));
    QVERIFY(waitUntil(
        [&] { return view.fieldsView() && view.fieldsView()->texts()[1]->text() == "edited"; },
        10s));

    // Next and previous wrap.
    view.nextButton()->click();
    // The tags are waited for as well, because the line below reads them and the name in the
    // selector can change first.
    QVERIFY(waitUntil([&] { return view.imageSelector()->currentText() == "y" && view.tagsView(); },
                      10s));
    // Image y has no tags, but the row of the family stays so that tags can be added.
    QVERIFY(view.tagsView()->rows()[1].tagChips.isEmpty());
    view.nextButton()->click();
    QVERIFY(waitUntil([&] { return view.imageSelector()->currentText() == "x"; }, 10s));
    view.prevButton()->click();
    QVERIFY(waitUntil([&] { return view.imageSelector()->currentText() == "y"; }, 10s));
  }

  // A dataset without images: nothing to walk through and no cards to edit.
  void anEmptyDatasetHasNothingToWalk() {
    const ContentBuilder content(server);
    const QString name = uniqueName("View empty ");
    content.dataset(name);
    CCntrStatusCubit status;
    CCntrImgAttrCubit cubit(*control, *repo, status);
    ImagesAttrView view(cubit, *localization);
    view.show();
    QVERIFY(waitUntil([&] { return view.datasetSelector() != nullptr; }, 10s));
    QVERIFY(choose(view.datasetSelector(), name));
    QVERIFY(
        waitUntil([&] { return view.datasetSelector()->comboBox()->currentText() == name; }, 10s));
    // With no image to go to, the controls stay in place but are disabled, while the cards and the
    // preview are not built at all: their accessors give null, not empty widgets.
    QVERIFY(!view.prevButton()->isEnabled());
    QVERIFY(!view.nextButton()->isEnabled());
    QVERIFY(!view.imageSelector()->isEnabled());
    QVERIFY(!view.fieldsView());
    QVERIFY(!view.tagsView());
    QVERIFY(!view.preview());
  }
};

QTEST_MAIN(TestControlCenterAttributesViews)
#include "tst_control_center_attributes_views.moc"
