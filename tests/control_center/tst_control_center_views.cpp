// The control center's screens on the offscreen platform against the real kestrova-server: the
// tabs by role, the datasets table's paging, sorting and filters, the confirmation puzzle, and
// the access tab making, copying and deleting grants.

#include "../data_repo/content_library.h"

#include "core/app_services.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "core/widgets/icon_button.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/control_center/access_view.h"
#include "features/control_center/ccntr_pieces.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/control_center.h"
#include "features/control_center/ds_access_cubit.h"
#include "features/control_center/ds_table_cubit.h"
#include "features/control_center/ds_table_view.h"
#include "features/control_center/invites_cubit.h"
#include "features/control_center/invites_view.h"
#include "features/control_center/users_cubit.h"
#include "features/control_center/users_view.h"
#include "features/session/session_services.h"
#include "platform/clipboard.h"
#include "platform/preferences_store.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QBuffer>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using data_repo_testing::ContentLibrary;
using kestrova::testing::ServerHarness;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

// Lets UserRole pass through QVariant as a test-data column for tabsFollowTheRole; the macro has
// to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(UserRole)

namespace {

// Stands in for an image loader. The parameter is taken by value so that the coroutine's own frame
// holds the bytes for as long as the task runs.
QCoro::Task<QByteArray> bytesOf(QByteArray bytes) {
  co_return bytes;
}

// Sets just the session id and the role. The role is what the client is told about the user, so
// callers have to pass one that fits the account behind the sid.
AuthCredentials credentialsOf(const std::string& sid, UserRole role) {
  AuthCredentials credentials;
  credentials.sid = QString::fromStdString(sid);
  credentials.role = role;
  return credentials;
}

// Finds an open widget of type T, either a top-level window itself or the first such child inside
// one. Visibility is asked of the top-level window, so a child counts as open when its window is.
// Returns null when nothing matches, which callers check before using the result.
template <typename T>
T* openDialogOf() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<T*>(w); found && w->isVisible()) return found;
    if (auto* found = w->findChild<T*>(); found && w->isVisible()) return found;
  }
  return nullptr;
}

}  // namespace

// All slots share one server, library and engine, and Qt Test runs them in the order they are
// declared. Accounts, requests and grants made by one slot are therefore still there for the next,
// which matters wherever a test compares exact row counts.
class TestControlCenterViews : public QObject {
  Q_OBJECT

  ServerHarness server;
  ContentLibrary library;
  // Declared before preferences and localization, which are built on it in turn. Members are
  // destroyed in reverse order, so both are gone before the engine is.
  engine::Engine engine;
  std::unique_ptr<platform::PreferencesStore> preferences;
  std::unique_ptr<Localization> localization;
  // Each text sent over the clipboard channel, in order. It keeps growing from slot to slot, so a
  // test must either look for its own text or clear the list first.
  QStringList copied;
  std::string expertSid;
  std::string adminSid;

  // Built anew on each call because it asks the server for its ports; call it after initTestCase
  // has started the server.
  ConnectionConfig config() const { return ConnectionConfig("localhost", server.servicePorts()); }

 private Q_SLOTS:
  // Runs once before the other slots. The order matters: the server must be up before the library
  // and accounts are made, and the channel fakes must be in place before the preferences are
  // opened through the engine.
  void initTestCase() {
    QVERIFY(server.start());
    library = ContentLibrary::create(server);
    // The numbers are the roles as the server stores them: 2 is an expert and 3 an administrator,
    // the same values the users test reads back from the database.
    expertSid = server.loginSid(server.createUser(2));
    adminSid = server.loginSid(server.createUser(3));
    // Fixes the language to English, since the tests compare tab titles, menu entries and labels
    // with English strings.
    testing_support::fakePreferences(engine, {{QStringLiteral("locale"), "en"}});
    // Takes the place of the system clipboard: records the text and reports success, so that copy
    // buttons can be checked without a real clipboard.
    engine.channel(QString::fromLatin1(engine::channels::kClipboard))
        .setHandler([this](const engine::MethodCall& call, engine::MethodChannel::Reply reply) {
          copied << call.arguments.toMap().value(QStringLiteral("text")).toString();
          reply(engine::MethodResult::success(true));
        });
    preferences = runTask(platform::PreferencesStore::open(engine));
    localization = std::make_unique<Localization>(*preferences);
  }

  void tabsFollowTheRole_data() {
    QTest::addColumn<UserRole>("role");
    QTest::addColumn<int>("tabs");
    QTest::newRow("expert") << UserRole::expert << 5;
    QTest::newRow("admin") << UserRole::admin << 7;
    QTest::newRow("root") << UserRole::root << 7;
  }
  void tabsFollowTheRole() {
    QFETCH(UserRole, role);
    QFETCH(int, tabs);
    // There is no separate root account: the root row uses the administrator's sid and differs
    // from the admin row just in the role given to the client.
    const std::string sid = role == UserRole::expert ? expertSid : adminSid;
    // The session holds plain pointers to repo and connector. Both are declared before the control
    // center so that they outlive it when the locals are destroyed in reverse order.
    DataRepository repo(credentialsOf(sid, role), config().infoService());
    RemoteControlConnector connector(config().controlService(),
                                     MetadataFromSid::buildCallOptions(credentialsOf(sid, role)));
    AppServices app;
    app.engine = &engine;
    app.localization = localization.get();
    SessionServices session;
    session.credentials = credentialsOf(sid, role);
    session.dataRepo = &repo;
    session.controlConnector = &connector;
    ControlCenter center(app, session);
    QCOMPARE(center.tabs()->count(), tabs);
    QStringList titles;
    for (int i = 0; i < center.tabs()->count(); ++i) titles << center.tabs()->tabText(i);
    // The two administrator tabs come after the five common ones. Later tests rely on this order
    // when they take the invitations tab at index 5 and the users tab as the last.
    QStringList expected{"Access", "Dataset attributes", "Groups", "Image attributes", "Datasets"};
    if (tabs == 7)
      expected << "Invitations"
               << "Users";
    QCOMPARE(titles, expected);
    // Both built tabs load; the status ends as done, never with a refusal.
    QVERIFY(waitUntil([&] {
      return std::holds_alternative<CCntrDsAccessStateLoaded>(center.accessCubit()->state()) &&
             std::holds_alternative<CCntrDsTableStateLoaded>(center.dsTableCubit()->state()) &&
             center.statusIndicator()->shownKind() == "loaded";
    }));
    // Only those who may open the users tab get its holder.
    QCOMPARE(center.usersCubit() != nullptr, tabs == 7);
    if (center.usersCubit()) {
      QVERIFY(waitUntil([&] {
        return std::holds_alternative<CCntrUsersStateLoaded>(center.usersCubit()->state());
      }));
    }
    repo.close();
  }

  void theDatasetsTablePagesSortsAndFilters() {
    DataRepository repo(credentialsOf(library.sid, UserRole::basic), config().infoService());
    CCntrStatusCubit status;
    CCntrDsTableCubit cubit(repo, status);
    DatasetTableView view(cubit, *localization);
    view.resize(1200, 700);
    view.show();
    QVERIFY(
        waitUntil([&] { return view.tableView() && view.tableView()->model()->totalRows() == 4; }));
    // Kept to recognise this very table later: the same pointer means it was not rebuilt, another
    // one means the view made a new table.
    PagedTableView* table = view.tableView();
    QCOMPARE(table->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "№");
    QCOMPARE(table->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    QCOMPARE(table->model()->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), "Stain");
    // Widths: estimated once from the whole table.
    QVERIFY(waitUntil([&] { return !table->columnWidths().isEmpty(); }));
    const QList<double> widths = table->columnWidths();
    QCOMPARE(widths.size(), 7);
    // Column 0 holds the row numbers and has a fixed width of 35; the comparison after the resize
    // to 900 shows that a narrower window does not trigger a new estimate.
    QCOMPARE(widths[0], 35.0);
    view.resize(900, 700);
    QCOMPARE(table->columnWidths(), widths);

    // Reads the names from top to bottom as the model currently orders and filters them. Names are
    // in column 1, as column 0 is the row number.
    const auto firstNames = [&] {
      QStringList names;
      for (int r = 0; r < table->model()->rowCount(); ++r) {
        names << table->model()->index(r, 1).data().toString();
      }
      return names;
    };
    // Capital letters have lower codes than small ones: B is 66, G 71, a 97 and d 100, so Beta and
    // Gamma come before alpha.
    table->sortByColumn(1);  // by name, ascending (character codes)
    QCOMPARE(firstNames(), QStringList({"Beta", "Gamma", "alpha", "delta"}));
    // Sorting by the same column again turns the order round to descending.
    table->sortByColumn(1);
    QCOMPARE(firstNames(), QStringList({"delta", "alpha", "Gamma", "Beta"}));
    table->sortByColumn(6);  // a family: not sortable, the order stays
    QCOMPARE(firstNames(), QStringList({"delta", "alpha", "Gamma", "Beta"}));
    // Row 3 is Beta in the descending order left by the sorting above. A family cell gives its
    // tags as a list under the chips role, not as one display string.
    QCOMPARE(table->model()->index(3, 6).data(table_roles::kChips).toStringList(),
             QStringList{"HE"});

    // The Stain filter menu: " - " and the tags by name.
    std::unique_ptr<QMenu> menu(view.filterMenu(6));
    QVERIFY(menu);
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    QCOMPARE(entries, QStringList({" - ", "HE", "IHC"}));
    // The dash entry stands for items without a tag in this family, and Gamma is the one that has
    // none.
    menu->actions()[0]->setChecked(true);
    QCOMPARE(firstNames(), QStringList({"Gamma"}));
    // Checked entries widen the result: an item passes if it matches one of them. HE adds delta
    // and Beta to the untagged Gamma, alpha stays out, and the descending name order holds.
    menu->actions()[1]->setChecked(true);
    QCOMPARE(firstNames(), QStringList({"delta", "Gamma", "Beta"}));
    // With nothing checked the filter is off, so all four items return; an empty choice does not
    // mean an empty table.
    menu->actions()[0]->setChecked(false);
    menu->actions()[1]->setChecked(false);
    QCOMPARE(table->model()->totalRows(), 4);

    // Another dataset: a new table, its sorting and filters reset.
    view.selector()->comboBox()->setCurrentIndex(1);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test sends
    // the signal itself.
    Q_EMIT view.selector()->comboBox()->activated(1);
    // The old pointer is just compared here, not followed, because its table has been replaced;
    // the next check asks the view for its table again.
    QVERIFY(waitUntil(
        [&] { return view.tableView() != table && view.tableView()->model()->totalRows() == 2; }));
    QCOMPARE(view.tableView()->sortColumn(), 0);
    repo.close();
  }

  void thePuzzleConfirmsOnlyWithTheRightNumber() {
    int runs = 0;
    // The dialog deletes itself once it is confirmed. QPointer then turns null, which the last
    // check waits for, where a plain pointer would dangle.
    QPointer<DangerousAction> dialog = DangerousAction::puzzle(
        DangerousAction::text("Delete <b>everything</b>?"), [&] { ++runs; }, *localization);
    dialog->show();
    // The expected text still has its tags, so the description is kept as the literal characters
    // it was given.
    QVERIFY(waitUntil([&] { return dialog->descriptionText() == "Delete <b>everything</b>?"; }));
    const NumberPuzzle first = dialog->currentPuzzle();
    QCOMPARE(first.numbers.size(), 4);
    // A set drops duplicates, so a size of 4 proves that the four numbers all differ. The choice
    // of a wrong button below depends on that.
    QCOMPARE(QSet<int>(first.numbers.begin(), first.numbers.end()).size(), 4);
    QVERIFY(first.numbers.contains(first.answer));

    // Return and Enter often press a dialog's default button. Here neither may run the action or
    // close the dialog, so a dangerous step cannot be confirmed by a stray key.
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::keyClick(dialog, Qt::Key_Enter);
    QVERIFY(dialog);
    QCOMPARE(runs, 0);

    // Takes the first number unless it is the answer, and then the second. With the answer at
    // index 0 this gives index 1. Buttons stand in the same order as the numbers, so the index
    // serves for both.
    const int wrong = first.numbers.indexOf(first.numbers[0] == first.answer ? first.numbers[1]
                                                                             : first.numbers[0]);
    dialog->puzzleButtons()[wrong]->click();
    QCOMPARE(runs, 0);
    QVERIFY(dialog->isVisible());
    // Read again after the wrong press rather than reusing the first puzzle, because the numbers
    // and the answer may have changed.
    const NumberPuzzle second = dialog->currentPuzzle();
    QVERIFY(second.numbers.contains(second.answer));
    dialog->puzzleButtons()[second.numbers.indexOf(second.answer)]->click();
    QCOMPARE(runs, 1);
    QVERIFY(waitUntil([&] { return dialog.isNull(); }));
  }

  void editablePiecesHandBackTheirText() {
    QStringList renames;
    // Counts for both the chip and the context menu below. The final value of 1 therefore also
    // shows that renaming the chip did not call its delete callback.
    int deletes = 0;
    TextChip chip("<b>Stain</b>", *localization,
                  {[&](QString t) { renames << t; }, [&] { ++deletes; }, {}, {}});
    chip.show();
    QTest::mouseDClick(&chip, Qt::LeftButton);
    QVERIFY(chip.isEditing());
    chip.field()->setText("Stain & co");
    QTest::keyClick(chip.field(), Qt::Key_Return);
    QVERIFY(!chip.isEditing());
    QCOMPARE(renames, QStringList{"Stain & co"});
    CustomContextMenu* menu =
        CustomContextMenu::renameDelete(new QLabel("x"), *localization, [&] { ++deletes; });
    std::unique_ptr<QMenu> entries(menu->makeMenu());
    // Given just a delete callback, renameDelete offers a single entry and leaves renaming out.
    QCOMPARE(entries->actions().size(), 1);
    QCOMPARE(entries->actions()[0]->text(), QStringLiteral("Delete"));
    entries->actions()[0]->trigger();
    QCOMPARE(deletes, 1);
    // Deleting menu first would free the entries with it, and the unique_ptr would then delete
    // them a second time.
    entries.reset();  // a child of the wrapper
    delete menu;

    QString changed;
    CustomEditableText text("line one", [&](QString t) { changed = t; });
    text.show();
    QTest::mouseDClick(&text, Qt::LeftButton);
    QVERIFY(text.isEditing());
    text.field()->setPlainText("line one\nline <i>two</i>");
    // The multi-line field is committed with Ctrl+Return, unlike the one-line chip above, which
    // takes a plain Return.
    QTest::keyClick(text.field(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(changed, QStringLiteral("line one\nline <i>two</i>"));
    // The widget takes on the new text itself, line break and tags included, besides handing it to
    // the callback.
    QCOMPARE(text.text(), changed);
  }

  void thePreviewShowsAPictureOrAPlaceholder() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    CCntrImagePreview picture([png] { return bytesOf(png); }, "slide");
    // The loader succeeds but its bytes cannot be decoded as an image, so the placeholder appears
    // after the load. The next preview has no loader at all and must show its placeholder at once,
    // which is why it is checked without waiting.
    CCntrImagePreview broken([] { return bytesOf("not a picture"); });
    CCntrImagePreview none({});
    QVERIFY(waitUntil([&] { return picture.shownKind() == "picture"; }));
    QVERIFY(waitUntil([&] { return broken.shownKind() == "placeholder"; }));
    QCOMPARE(none.shownKind(), QStringLiteral("placeholder"));
    // Stretched to a width of 800, a 40 by 30 picture would be 600 high, yet the picture area is
    // 500. The rest is one line of text for the title plus 4 pixels.
    QCOMPARE(picture.heightForWidth(800), 500 + picture.fontMetrics().height() + 4);
  }

  void grantsAreMadeCopiedAndDeletedFromTheAccessTab() {
    DataRepository repo(credentialsOf(expertSid, UserRole::expert), config().infoService());
    RemoteControlConnector connector(
        config().controlService(),
        MetadataFromSid::buildCallOptions(credentialsOf(expertSid, UserRole::expert)));
    platform::Clipboard clipboard(engine);
    CCntrStatusCubit status;
    CCntrDsAccessCubit access(connector, repo, status);
    // The view works through the access cubit, which in turn uses the connector, the repository
    // and the status cubit, so all of these are built before it.
    DatasetAccessView view(access, {&connector, &repo, &status, &clipboard, localization.get()});
    view.resize(1200, 700);
    view.show();
    QVERIFY(
        waitUntil([&] { return view.tableView() && view.tableView()->model()->totalRows() == 4; }));

    auto* form = qobject_cast<NewDsAccessDialog*>(view.openNewGrantDialog());
    QVERIFY(waitUntil([&] { return form->shownKind() == "form"; }));
    QVERIFY(form->timeLimitSwitch()->isChecked());
    QCOMPARE(form->datePicker()->selectedDate(), CCntrDsAccessNewCubit::defaultExpirationDate());
    // Free for everyone hides the comment.
    form->freeSwitch()->click();
    // isVisibleTo asks whether the field would show if the dialog were shown, so the answer
    // depends on the switch and not on the state of the window.
    QVERIFY(!form->commentField()->isVisibleTo(form));
    form->freeSwitch()->click();
    QVERIFY(form->commentField()->isVisibleTo(form));
    // Coded has no free grant: a code grant is made at once, here without an end.
    auto* combo = form->findChild<QComboBox*>();
    combo->setCurrentIndex(combo->findText("Coded"));
    Q_EMIT combo->activated(combo->currentIndex());
    form->timeLimitSwitch()->click();
    QVERIFY(form->datePicker()->isHidden());
    // Markup and a control character go in so that the success page can be checked to show the
    // comment exactly as typed.
    form->commentField()->setPlainText("<script>x</script>\x01");
    form->grantButton()->click();
    QVERIFY(waitUntil([&] { return form->shownKind() == "success"; }));
    auto* code = form->successView()->findChild<QLabel*>("grantCode");
    QVERIFY(code);
    QCOMPARE(code->text().size(), 8);
    QStringList lines;
    for (auto* label : form->successView()->findChildren<QLabel*>()) lines << label->text();
    QVERIFY(lines.contains("Expires: never"));
    QVERIFY(lines.contains("Comment: <script>x</script>\x01"));
    form->successView()->findChild<CopyToClipboardButton*>("copyCode")->click();
    // Copied out of the label because the dialog is closed below, while the code is still needed
    // to find the grant in the table.
    const QString codeText = code->text();
    QVERIFY(waitUntil([&] { return copied.contains(codeText); }));
    form->window()->close();

    // The tab reloaded with the new grant; its delete button asks for the puzzle.
    QVERIFY(waitUntil([&] { return view.tableView()->model()->totalRows() == 5; }));
    auto* model = static_cast<AccessGrantsModel*>(view.tableView()->model());
    // The new grant is looked up by its code, as its place in the table is not assumed; -1 means
    // it was not found.
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
      if (model->grantAt(r)->code == codeText) row = r;
    }
    QVERIFY(row >= 0);
    view.pressCellButton(row, AccessGrantsTable::code);
    // The dialog's button already copied this code once, so the test waits for a second entry; a
    // plain contains would pass before the cell button had done anything.
    QVERIFY(waitUntil([&] { return copied.count(codeText) == 2; }));
    view.pressCellButton(row, AccessGrantsTable::action);
    // Looked up without waiting: the confirmation must already be open when pressCellButton
    // returns.
    DangerousAction* confirm = openDialogOf<DangerousAction>();
    QVERIFY(confirm);
    const NumberPuzzle puzzle = confirm->currentPuzzle();
    confirm->puzzleButtons()[puzzle.numbers.indexOf(puzzle.answer)]->click();
    // Back to the starting four, so the grant was removed and the reloaded table shows it.
    QVERIFY(waitUntil([&] { return view.tableView()->model()->totalRows() == 4; }));
    repo.close();
  }

  // The users tab of an administrator: the search narrows the sorted table without rebuilding
  // it, a chip offers the roles an admin may give and a choice lands on the server; another
  // admin's chip offers nothing, and a change the server refuses leaves the table on screen.
  void theUsersTabSearchesAndChangesRoles() {
    // The accounts and the full name are written before the control center is built, so its first
    // load of the users already contains them.
    const auto target = server.createUser(0, "zelda.view@kestrova.test");
    server.sql("UPDATE users SET fullname = 'Zelda Quill' WHERE email = '" + target.email + "'");
    const auto otherAdmin = server.createUser(3, "other.admin.view@kestrova.test");
    // Reads the role straight from the database, as text, so that the checks do not depend on what
    // the client shows.
    const auto roleOnServer = [&](const std::string& email) {
      return server.sql("SELECT role FROM users WHERE email = '" + email + "'");
    };
    DataRepository repo(credentialsOf(adminSid, UserRole::admin), config().infoService());
    RemoteControlConnector connector(
        config().controlService(),
        MetadataFromSid::buildCallOptions(credentialsOf(adminSid, UserRole::admin)));
    AppServices app;
    app.engine = &engine;
    app.localization = localization.get();
    SessionServices session;
    session.credentials = credentialsOf(adminSid, UserRole::admin);
    session.dataRepo = &repo;
    session.controlConnector = &connector;
    ControlCenter center(app, session);
    center.resize(1200, 800);
    center.show();
    auto* view = qobject_cast<UsersView*>(center.tabList().last().content);
    QVERIFY(view);
    center.tabs()->setCurrentWidget(view);
    QVERIFY(waitUntil([&] { return view->tableView() != nullptr; }));
    PagedTableView* table = view->tableView();
    table->sortByColumn(3);  // by role
    // Typed key by key in capitals to show that the search ignores case and that several filter
    // changes in a row keep the same table and its sorting.
    QTest::keyClicks(view->searchField(), "ZELDA");
    QCOMPARE(view->tableView(), table);
    QCOMPARE(table->sortColumn(), 3);
    QCOMPARE(table->model()->totalRows(), 1);
    QCOMPARE(table->model()->cell(0, UsersTable::name, Qt::DisplayRole).toString(),
             QString("Zelda Quill"));
    QCOMPARE(view->roleOptionsAt(0),
             (QList<UserRole>{UserRole::basic, UserRole::advanced, UserRole::expert}));

    // A click on the chip opens the menu of those roles; choosing one sends it.
    Q_EMIT table->table()->clicked(table->model()->index(0, 1 + UsersTable::role));
    QMenu* menu = openDialogOf<QMenu>();
    QVERIFY(menu);
    QStringList offered;
    for (QAction* action : menu->actions()) offered << action->text();
    QCOMPARE(offered, QStringList({"basic", "advanced", "expert"}));
    // Index 2 is "expert", which the server stores as 2. Triggering an action from code does not
    // close a popup menu, so it is closed by hand.
    menu->actions().at(2)->trigger();
    menu->close();
    QVERIFY(waitUntil([&] { return roleOnServer(target.email) == "2"; }));
    // The new table comes with an empty search, shown in the field.
    QVERIFY(waitUntil([&] {
      return view->tableView() != table && view->searchField()->text().isEmpty() &&
             view->tableView()->model()->totalRows() > 1;
    }));
    // The full name "Zelda Quill" does not contain this text but the email does, so the search
    // covers emails too, again without regard to case.
    view->searchField()->setText("zelda.VIEW");
    QCOMPARE(view->tableView()->model()->totalRows(), 1);
    QCOMPARE(view->tableView()->model()->cell(0, UsersTable::role, table_roles::kChips),
             QVariant(QStringList{"expert"}));

    view->searchField()->setText("other.admin.view");
    QVERIFY(waitUntil([&] { return view->tableView()->model()->totalRows() == 1; }));
    QVERIFY(view->roleOptionsAt(0).isEmpty());
    view->chooseRole(0, UserRole::basic);  // not offered: nothing is sent
    // That nothing was sent cannot be waited for as a condition, so a short pause gives a wrongly
    // sent request time to reach the server before the role is read.
    QTest::qWait(200);
    QCOMPARE(roleOnServer(otherAdmin.email), std::string("3"));

    // Sent anyway, the server refuses: the status bar says so and the table stays.
    table = view->tableView();
    // Goes past the view, which would drop a role it does not offer, and calls the cubit directly
    // so that the request reaches the server.
    center.usersCubit()->changeUserRole(QString::fromStdString(otherAdmin.email), UserRole::basic);
    QVERIFY(waitUntil([&] { return center.statusIndicator()->shownKind() == "error"; }));
    QVERIFY(center.statusIndicator()->errorText().contains("change user role error"));
    // The refusal belongs in the status indicator; an error text in the view itself would mean
    // that the tab had given up its table.
    QVERIFY(view->errorText().isEmpty());
    QCOMPARE(view->tableView(), table);
    QCOMPARE(roleOnServer(otherAdmin.email), std::string("3"));

    KestrovaDialog* help = view->openHelp();
    auto* body = qobject_cast<QLabel*>(help->content());
    QVERIFY(body);
    QCOMPARE(body->textFormat(), Qt::PlainText);
    QCOMPARE(body->text().split('\n').size(), 7);
    // The help text is Russian even though the tests run with the English locale.
    QVERIFY(body->text().startsWith(QString::fromUtf8("Типы учетных записей:")));
    help->close();
    repo.close();
  }

  // The invites tab of an administrator: strangers' requests show as plain text (raw when not
  // JSON), approving one moves it to the decided side with its code, and the new-invitation
  // dialog keeps its number within range and shows the issued code, which copies.
  void theInvitesTabDecidesAndIssues() {
    const auto wish =
        server.runCommand({"invite-request", "--name", "<b>Bold</b> Person", "--affiliation", "Lab",
                           "--contacts", "a@b", "--reason", "research"});
    QVERIFY2(wish.exitCode == 0, qPrintable(wish.err));
    // Puts a request whose content is not JSON directly into the table, so the tab has to fall
    // back to showing the raw text.
    server.sql("INSERT INTO invite_requests(created_at, content) VALUES (0, 'not <i>json</i>')");
    DataRepository repo(credentialsOf(adminSid, UserRole::admin), config().infoService());
    RemoteControlConnector connector(
        config().controlService(),
        MetadataFromSid::buildCallOptions(credentialsOf(adminSid, UserRole::admin)));
    AppServices app;
    app.engine = &engine;
    app.localization = localization.get();
    SessionServices session;
    session.credentials = credentialsOf(adminSid, UserRole::admin);
    session.dataRepo = &repo;
    session.controlConnector = &connector;
    ControlCenter center(app, session);
    auto* view = qobject_cast<InvitesControlView*>(center.tabList()[5].content);
    QVERIFY(view);
    // Searches the list afresh at each call, because a decision removes a card and an earlier
    // result would be out of date.
    const auto waitingCards = [&] {
      return view->waitingList()->findChildren<QFrame*>("waitingCard");
    };
    QVERIFY(waitUntil([&] { return waitingCards().size() >= 2; }));
    QStringList texts;
    for (QLabel* label : view->waitingList()->findChildren<QLabel*>()) {
      QCOMPARE(label->textFormat(), Qt::PlainText);
      texts << label->text();
    }
    // filter matches part of a label, whereas contains on the next line needs a whole label equal
    // to the raw content.
    QVERIFY(texts.filter("<b>Bold</b> Person").size() == 1);
    QVERIFY(texts.contains("not <i>json</i>"));
    QVERIFY(texts.contains("Reason: research"));

    QFrame* boldCard = nullptr;
    for (QFrame* card : waitingCards()) {
      for (QLabel* label : card->findChildren<QLabel*>())
        if (label->text().contains("<b>Bold</b>")) boldCard = card;
    }
    QVERIFY(boldCard);
    // Taken as a baseline, so the check after the approval holds no matter how many decided cards
    // there were before.
    const int decidedBefore =
        int(view->reviewedList()->findChildren<QFrame*>("inviteDecisionCard").size());
    boldCard->findChild<IconButton*>("approve")->click();
    QVERIFY(waitUntil([&] {
      return view->reviewedList()->findChildren<QFrame*>("inviteDecisionCard").size() ==
             decidedBefore + 1;
    }));
    QCOMPARE(waitingCards().size(), 1);
    // Approved without a comment: no comment line; one use, none spent.
    QStringList decided;
    for (QLabel* label : view->reviewedList()->findChildren<QLabel*>()) decided << label->text();
    QVERIFY(decided.filter("Comment:").isEmpty());
    QVERIFY(!decided.filter(QRegularExpression(R"(^Invitation: \S+ \(0/1\)$)")).isEmpty());

    auto* form = qobject_cast<NewInviteDialog*>(view->openNewInviteDialog());
    QVERIFY(form);
    QCOMPARE(form->numberField()->text(), QString("1"));
    // Minus at the lower limit of 1 changes nothing, just as plus does at the upper limit of 50
    // further down.
    form->findChild<IconButton*>("minus")->click();
    QCOMPARE(form->numberField()->text(), QString("1"));
    form->numberField()->setText("abc");
    // setText does not emit editingFinished, and that signal is what makes the dialog correct the
    // number: "abc" falls back to 1 and 99 is cut to 50.
    Q_EMIT form->numberField()->editingFinished();
    QCOMPARE(form->numberField()->text(), QString("1"));
    form->numberField()->setText("99");
    Q_EMIT form->numberField()->editingFinished();
    QCOMPARE(form->numberField()->text(), QString("50"));
    form->findChild<IconButton*>("plus")->click();
    QCOMPARE(form->numberField()->text(), QString("50"));
    form->numberField()->setText("7");
    Q_EMIT form->numberField()->editingFinished();
    form->createButton()->click();
    QVERIFY(waitUntil([&] { return form->shownKind() == "success"; }));
    auto* line = form->findChild<QLabel*>("invitationLine");
    QVERIFY(line);
    // The invitation line gives the code and then the uses spent out of those allowed, so 7
    // entered above appears as (0/7). The first capture is the code, compared below with what was
    // copied.
    const QRegularExpressionMatch match =
        QRegularExpression(R"(^Invitation: (\S+) \(0/7\)$)").match(line->text());
    QVERIFY2(match.hasMatch(), qPrintable(line->text()));
    // Cleared because copies from earlier slots would satisfy the wait at once, before this
    // button's text had arrived.
    copied.clear();
    form->findChild<CopyToClipboardButton*>()->click();
    QVERIFY(waitUntil([&] { return !copied.isEmpty(); }));
    QCOMPARE(copied.last(), match.captured(1));
    QVERIFY(waitUntil([&] {
      return std::holds_alternative<CCntrInvitesStateLoaded>(center.invitesCubit()->state());
    }));
    repo.close();
  }
};

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestControlCenterViews)
#include "tst_control_center_views.moc"
