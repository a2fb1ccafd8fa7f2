// The groups tab against the real kestrova-server: its holder (loads, selections answered out of
// order, changes read back from the database, refusals and a group deleted by someone else) and
// its screen (the searchable menu of ungrouped images, names as plain text, the empty server,
// the delete confirmation and the selected image's preview).

#include "../data_repo/content_library.h"

#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/ccntr_pieces.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/groups_cubit.h"
#include "features/control_center/groups_view.h"
#include "features/control_center/image_chip_list.h"
#include "platform/preferences_store.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/engine.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using data_repo_testing::ContentLibrary;
using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

// The role is fixed to expert, matching the user that the tests log in with.
AuthCredentials credentialsOf(const std::string& sid) {
  AuthCredentials credentials;
  credentials.sid = QString::fromStdString(sid);
  credentials.role = UserRole::expert;
  return credentials;
}

// The names keep the order of the images, so the comparisons below check the sorting too.
QStringList namesOf(const QList<records::ImagePtr>& images) {
  QStringList out;
  for (const auto& image : images) out << image->name();
  return out;
}

QStringList groupNames(const CCntrGroupsStateLoaded& state) {
  QStringList out;
  for (const auto& group : state.groups) out << group.name;
  return out;
}

// The status reports in order: "updating", "updated", "error: …".
struct StatusLog {
  QStringList entries;
  explicit StatusLog(CCntrStatusCubit& status) {
    // The lambda holds a pointer to this log and the connection has no context object, so it lasts
    // as long as the status does. The log must therefore stay at its address and not be gone while
    // the status still changes. In a Tab both live side by side, and the cubit that reports to the
    // status is made after the tab and destroyed before it.
    QObject::connect(&status, &StateHolder::stateChanged, [this, &status] {
      std::visit(
          [this](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // A state other than these three adds no entry.
            if constexpr (std::is_same_v<S, CCntrStatusStateLoading>) entries << "updating";
            if constexpr (std::is_same_v<S, CCntrStatusStateLoaded>) entries << "updated";
            if constexpr (std::is_same_v<S, CCntrStatusStateError>)
              entries << "error: " + s.message;
          },
          status.state());
    });
  }
  // Gives an empty string before the first report, so a caller can test the beginning of the text
  // without looking at the list first.
  QString last() const { return entries.isEmpty() ? QString() : entries.last(); }
};

template <typename T>
T* openPopupOf() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<T*>(w); found && w->isVisible()) return found;
  }
  return nullptr;
}

}  // namespace

// The tests use two kinds of content. The library is made once and must stay as it is, because
// several tests count on its exact groups and images; a test that changes groups makes a dataset
// of its own with workDataset. Each test also builds its own Tab and cubit, so no state of a
// holder carries over, and the server's database is what they share.
class TestControlCenterGroups : public QObject {
  Q_OBJECT

  ServerHarness server;
  ContentLibrary library;
  std::string expertSid;
  engine::Engine engine;
  std::unique_ptr<platform::PreferencesStore> preferences;
  std::unique_ptr<Localization> localization;
  // Numbers the working datasets, so that their names differ across the whole run.
  int workCount = 0;

  // Takes the ports of the running server, so it is of use only after initTestCase has started it.
  ConnectionConfig config() const { return ConnectionConfig("localhost", server.servicePorts()); }

  // What one tab needs: a repository, a control connector and the status, all the expert's.
  struct Tab {
    // The log is initialised from the status, so it has to be declared after it. A test declares
    // its cubit after the tab, and the view after the cubit, so that they are destroyed in the
    // opposite order and the connectors outlast those who use them.
    DataRepository repo;
    RemoteControlConnector control;
    CCntrStatusCubit status;
    StatusLog log{status};
    Tab(const ConnectionConfig& config, const std::string& sid)
        : repo(credentialsOf(sid), config.infoService()),
          control(config.controlService(), MetadataFromSid::buildCallOptions(credentialsOf(sid))) {}
  };

  // Null while the cubit is in another state. The pointer leads into the cubit's current state, so
  // it is asked for again after each change instead of being kept; a test that needs the old
  // content copies it.
  static const CCntrGroupsStateLoaded* loadedOf(const CCntrGroupsCubit& cubit) {
    return std::get_if<CCntrGroupsStateLoaded>(&cubit.state());
  }

  // A dataset of its own for a test that changes groups, with images of these names.
  int workDataset(const QStringList& images, QMap<QString, int>* ids = nullptr) {
    // The first call makes "Work 1". The caller may pass a map to learn the ids; without one they
    // are dropped.
    const ContentBuilder content(server);
    const int dataset = content.dataset(QStringLiteral("Work %1").arg(++workCount));
    const QList<int> made = content.images(dataset, images, {.seed = 3, .magnification = 20});
    if (ids) {
      // The ids come back in the order of the names, so made[i] belongs to images[i].
      for (qsizetype i = 0; i < made.size(); ++i) ids->insert(images[i], made[i]);
    }
    return dataset;
  }

  // Selects the dataset once the datasets are loaded and waits for its images and groups.
  static bool selectAndWait(CCntrGroupsCubit& cubit, int datasetId) {
    // The datasets have to be there before one can be looked up, and the holder's first automatic
    // selection should be finished before another is made.
    if (!waitUntil([&] { return loadedOf(cubit) && loadedOf(cubit)->ready(); }, 10s)) return false;
    records::DatasetPtr target;
    for (const auto& d : loadedOf(cubit)->datasets) {
      // The pointer is taken from the holder's own list, so that it can be compared with the
      // selected dataset below.
      if (d->id() == datasetId) target = d;
    }
    // A dataset that the user does not see in the list fails here at once, without waiting for the
    // limit.
    if (!target) return false;
    cubit.selectDataset(target);
    return waitUntil(
        [&] {
          const auto* l = loadedOf(cubit);
          // Readiness alone could still describe the previous selection, so the dataset is
          // compared as well.
          return l && l->dataset == target && l->ready();
        },
        10s);
  }

  // The inner query sorts and the outer one joins, so groups made as Kept and Doomed read
  // "Doomed|Kept". Without any group there is nothing to join and the result is an empty string,
  // which is how the tests recognise that the last group is gone.
  std::string groupsOnServer(int datasetId) const {
    return server.sql(
        "SELECT group_concat(name, '|') FROM (SELECT name FROM image_groups WHERE "
        "dataset_id = " +
        std::to_string(datasetId) + " ORDER BY name)");
  }
  // The names are sorted as text and not as numbers: "slide 50" comes before "slide 7", because 5
  // is smaller than 7.
  std::string membersOnServer(int groupId) const {
    return server.sql(
        "SELECT group_concat(i.name, '|') FROM (SELECT i.name FROM image_group_members m JOIN "
        "images i ON i.id = m.image_id WHERE m.group_id = " +
        std::to_string(groupId) + " ORDER BY i.name) i");
  }

 private Q_SLOTS:
  // The server has to run before the library and the user can be made. The language is pinned to
  // English because the tests compare menu entries and warnings with literal English texts.
  void initTestCase() {
    QVERIFY(server.start());
    library = ContentLibrary::create(server);
    expertSid = server.loginSid(server.createUser(2));
    testing_support::fakePreferences(engine, {{QStringLiteral("locale"), "en"}});
    preferences = runTask(platform::PreferencesStore::open(engine));
    localization = std::make_unique<Localization>(*preferences);
  }

  // The holder

  void firstDatasetWithItsGroupsAndUngroupedImages() {
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    // Nothing is selected here: the holder picks the first dataset by itself once the list is
    // loaded.
    QVERIFY(waitUntil([&] { return loadedOf(cubit) && loadedOf(cubit)->ready(); }, 10s));
    const CCntrGroupsStateLoaded& loaded = *loadedOf(cubit);
    QCOMPARE(loaded.dataset->id(), library.alpha);
    QCOMPARE(loaded.datasets.first()->name(), QStringLiteral("Alpha"));
    QCOMPARE(groupNames(loaded), QStringList({"G1", "G2"}));
    // The capital B comes before the small a, which is the order of a case-sensitive comparison:
    // 66 against 97.
    QCOMPARE(namesOf(loaded.imagesOf(loaded.groups[0])), QStringList({"Beta", "alpha"}));
    // Beta is in both groups; only delta is in none, so only delta is offered to a group.
    QCOMPARE(namesOf(loaded.ungroupedImages()), QStringList({"delta"}));
    // The first two reports are compared exactly. Further loading may add more, so beyond them
    // just the last one is checked.
    QCOMPARE(tab.log.entries.mid(0, 2), QStringList({"updating", "updated"}));
    QCOMPARE(tab.log.last(), QStringLiteral("updated"));
  }

  // Dataset A's answers that come after B was chosen never show: the images of A are on the wire
  // while B's are kept already and answer at once.
  void lateAnswersOfAnEarlierSelectionAreDropped() {
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    QVERIFY(waitUntil([&] { return loadedOf(cubit) && loadedOf(cubit)->ready(); }, 10s));
    // Kept for the return to Alpha further down and for the comparison of the seen states.
    const records::DatasetPtr alpha = loadedOf(cubit)->dataset;
    records::DatasetPtr bravo;
    for (const auto& d : loadedOf(cubit)->datasets) {
      if (d->id() == library.bravo) bravo = d;
    }
    QVERIFY(bravo);
    // An image is selected first; otherwise the check that a new selection clears it would pass
    // without showing anything.
    cubit.selectImage(loadedOf(cubit)->ungroupedImages().first());

    // Holds copies of the states, not pointers, because the cubit replaces its state at each
    // change. Connected after the first load, it records just what the two selections cause,
    // including states that are gone again a moment later.
    QList<CCntrGroupsStateLoaded> seen;
    connect(&cubit, &StateHolder::stateChanged, this, [&] {
      if (const auto* l = loadedOf(cubit)) seen << *l;
    });
    // The checks follow without any waiting, so the holder has to announce the emptied state
    // inside this very call.
    cubit.selectDataset(bravo);
    // The new selection shows nothing of the old one at once.
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first().dataset, bravo);
    QVERIFY(seen.first().images->isEmpty() && seen.first().groups.isEmpty());
    QVERIFY(!seen.first().selectedImage && !seen.first().ready());
    // Alpha is chosen again without waiting for Bravo, so the answers for Bravo can still be on
    // their way when they are no longer wanted.
    cubit.selectDataset(alpha);
    QVERIFY(waitUntil([&] { return loadedOf(cubit)->ready(); }, 10s));
    // Let Bravo's answers arrive, and be dropped.
    QTest::qWait(300);
    // Goes through the whole history, since a wrong state that lasted a moment would not show in
    // the final one. Images must belong to the dataset of their state. Groups may appear only
    // under Alpha and must be its own two, as Bravo was left before its groups could count.
    for (const CCntrGroupsStateLoaded& state : seen) {
      for (const auto& [id, image] : *state.images)
        QCOMPARE(image->datasetId(), state.dataset->id());
      for (const auto& group : state.groups) {
        QVERIFY(state.dataset == alpha);
        QVERIFY(group.id == library.g1 || group.id == library.g2);
      }
    }
    QCOMPARE(loadedOf(cubit)->dataset, alpha);
    QCOMPARE(loadedOf(cubit)->images->size(), 4);
    QCOMPARE(groupNames(*loadedOf(cubit)), QStringList({"G1", "G2"}));
  }

  // Each change is run to its end with runTask and then compared on both sides, in the database
  // and in the holder, which by then must already have read the result back. The steps build on
  // one another: the group made first is renamed, filled, partly emptied and removed.
  void groupChangesLandOnTheServer() {
    QMap<QString, int> ids;
    const int dataset = workDataset({"w1", "w2", "w3"}, &ids);
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    QVERIFY(selectAndWait(cubit, dataset));
    QVERIFY(loadedOf(cubit)->groups.isEmpty());
    QCOMPARE(namesOf(loadedOf(cubit)->ungroupedImages()), QStringList({"w1", "w2", "w3"}));

    runTask(cubit.newGroup(), 10s);
    QCOMPARE(loadedOf(cubit)->groups.size(), 1);
    // The id is kept because the name changes in the next step; the later calls address the group
    // by id.
    const int group = loadedOf(cubit)->groups.first().id;
    // The server names it; the holder shows the name it reads back.
    QCOMPARE(loadedOf(cubit)->groups.first().name.toStdString(), groupsOnServer(dataset));

    runTask(cubit.renameImageGroup(group, QStringLiteral("Sections")), 10s);
    QCOMPARE(groupNames(*loadedOf(cubit)), QStringList({"Sections"}));
    QCOMPARE(groupsOnServer(dataset), std::string("Sections"));

    // w2 is added before w1, so the sorted lists expected below cannot come from the order of
    // adding.
    runTask(cubit.addImageToGroup(group, ids["w2"]), 10s);
    runTask(cubit.addImageToGroup(group, ids["w1"]), 10s);
    QCOMPARE(membersOnServer(group), std::string("w1|w2"));
    QCOMPARE(namesOf(loadedOf(cubit)->imagesOf(loadedOf(cubit)->groups.first())),
             QStringList({"w1", "w2"}));
    QCOMPARE(namesOf(loadedOf(cubit)->ungroupedImages()), QStringList({"w3"}));

    // Out of the group, the image is offered again.
    runTask(cubit.removeImageFromGroup(group, ids["w2"]), 10s);
    QCOMPARE(membersOnServer(group), std::string("w1"));
    QCOMPARE(namesOf(loadedOf(cubit)->ungroupedImages()), QStringList({"w2", "w3"}));

    runTask(cubit.removeGroup(group), 10s);
    QCOMPARE(groupsOnServer(dataset), std::string());
    QVERIFY(loadedOf(cubit)->groups.isEmpty());
    // Removing the group frees w1, the last member, so the three images are on offer again as at
    // the start.
    QCOMPARE(namesOf(loadedOf(cubit)->ungroupedImages()), QStringList({"w1", "w2", "w3"}));
    QCOMPARE(tab.log.last(), QStringLiteral("updated"));
  }

  // The second column decides which half of the test runs: an empty refusal means that the name
  // must arrive unchanged, and a filled one is the beginning of the expected error, to which the
  // server's reason is added.
  void namesFromOutside_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal");  // empty: the server keeps the name as given
    QTest::newRow("markup") << QStringLiteral("<b>bold</b> &amp; <img src=x>") << QString();
    QTest::newRow("right to left") << QStringLiteral("مجموعة ‏שלום‎ 12") << QString();
    // A name of this length is one that the server turns down.
    QTest::newRow("10 000 characters")
        << QString(10'000, QLatin1Char('x')) << QStringLiteral("rename group error: ");
  }
  void namesFromOutside() {
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    const int dataset = workDataset({"n1"});
    const int group = ContentBuilder(server).group(dataset, "Before", {});
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    QVERIFY(selectAndWait(cubit, dataset));
    // A full copy of the state, to be compared as a whole after a refusal.
    const CCntrGroupsStateLoaded before = *loadedOf(cubit);

    runTask(cubit.renameImageGroup(group, name), 10s);
    // The end of the change and the final report need not coincide, so the status is given time to
    // leave "updating".
    QVERIFY(waitUntil([&] { return tab.log.last() != "updating"; }));
    if (refusal.isEmpty()) {
      QCOMPARE(groupNames(*loadedOf(cubit)), QStringList({name}));
      QCOMPARE(QString::fromStdString(groupsOnServer(dataset)), name);
      QCOMPARE(tab.log.last(), QStringLiteral("updated"));
      return;
    }
    // Refused: the server and the tab keep the old name, and the status says why.
    QVERIFY2(tab.log.last().startsWith("error: " + refusal), qPrintable(tab.log.last()));
    // Something must follow the fixed beginning: the reason that the server gave.
    QVERIFY(tab.log.last().size() > QString("error: " + refusal).size());
    QCOMPARE(groupsOnServer(dataset), std::string("Before"));
    // Waits instead of comparing at once, because the holder may still be loading again after the
    // refusal.
    QVERIFY(waitUntil([&] { return loadedOf(cubit) && *loadedOf(cubit) == before; }));
  }

  // Someone else deletes a group the tab still shows: the change is refused with the server's
  // reason, the content stays, and the group is gone once the groups are read again.
  void groupDeletedMeanwhile() {
    QMap<QString, int> ids;
    const int dataset = workDataset({"d1", "d2"}, &ids);
    const ContentBuilder content(server);
    // Doomed holds d1 and nobody holds d2, so after the deletion both must be ungrouped; a stale
    // membership would leave d1 out.
    const int doomed = content.group(dataset, "Doomed", {ids["d1"]});
    content.group(dataset, "Kept", {});
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    QVERIFY(selectAndWait(cubit, dataset));
    QCOMPARE(groupNames(*loadedOf(cubit)), QStringList({"Doomed", "Kept"}));

    // A connector of its own, which the cubit knows nothing about, plays the other user. The tab
    // thus goes on showing the deleted group until it reads the groups again.
    RemoteControlConnector other(config().controlService(),
                                 MetadataFromSid::buildCallOptions(credentialsOf(expertSid)));
    QVERIFY(runTask(other.deleteImageGroup(doomed), 10s).success);

    // The call itself ends normally although the server refuses; the failure shows in the status.
    runTask(cubit.addImageToGroup(doomed, ids["d2"]), 10s);
    QVERIFY2(tab.log.last().startsWith("error: add image to group error: ") &&
                 tab.log.last().contains("not found"),
             qPrintable(tab.log.last()));
    // Nothing asks for a reload here: the holder reads the groups again by itself after the
    // refusal.
    QVERIFY(waitUntil([&] { return groupNames(*loadedOf(cubit)) == QStringList({"Kept"}); }));
    QCOMPARE(namesOf(loadedOf(cubit)->ungroupedImages()), QStringList({"d1", "d2"}));
    // The failure stays in the status; the quiet reload did not cover it.
    QVERIFY(tab.log.last().startsWith("error: "));
  }

  // The screen

  // A server whose user reaches no dataset, and a dataset without images: an empty tab whose
  // actions are disabled.
  void emptyServerAndEmptyDataset() {
    // A second server is needed because the shared one already holds the library. It has its own
    // user, session and ports, none of which are valid for the other.
    ServerHarness bare;
    QVERIFY(bare.start());
    const std::string sid = bare.loginSid(bare.createUser(2));
    const ConnectionConfig bareConfig("localhost", bare.servicePorts());
    {
      // The block ends the life of this view, cubit and tab before the second half starts, while
      // the bare server still runs.
      Tab tab(bareConfig, sid);
      CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
      DatasetGroupsView view(cubit, *localization);
      view.resize(1000, 700);
      view.show();
      // Without datasets the state is still a loaded one, just with no dataset selected, and not
      // an error.
      QVERIFY(waitUntil([&] { return loadedOf(cubit) != nullptr; }, 10s));
      QVERIFY(!loadedOf(cubit)->dataset);
      QVERIFY(loadedOf(cubit)->datasets.isEmpty());
      QVERIFY(waitUntil([&] { return tab.log.last() == "updated"; }));
      QVERIFY(!view.groupsView()->addGroupButton()->isEnabled());
      QVERIFY(!view.selector()->comboBox()->isEnabled());
      QCOMPARE(view.ungroupedView()->imageList()->model()->rowCount(), 0);
      // With no dataset both calls must finish quietly: they neither wait for an answer nor turn
      // the status into an error.
      runTask(cubit.newGroup());
      runTask(cubit.loadDsGroups());
      QCOMPARE(tab.log.last(), QStringLiteral("updated"));
    }

    // The second half goes back to the shared server and uses the library's dataset without
    // images.
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    DatasetGroupsView view(cubit, *localization);
    view.resize(1000, 700);
    view.show();
    QVERIFY(selectAndWait(cubit, library.empty));
    QVERIFY(view.groupsView()->rows().isEmpty());
    QCOMPARE(view.ungroupedView()->imageList()->model()->rowCount(), 0);
    // A group may be made in an empty dataset; there is nothing to put into it.
    QVERIFY(view.groupsView()->addGroupButton()->isEnabled());
  }

  void searchableMenuOffersOnlyUngroupedImages() {
    QMap<QString, int> ids;
    QStringList names;
    // Names from "slide 0" to "slide 59". Many share their beginning, which gives the search
    // something to narrow.
    for (int i = 0; i < 60; ++i) names << QStringLiteral("slide %1").arg(i);
    const int dataset = workDataset(names, &ids);
    // One image is in the group from the start, so the menu has to offer 59 of the 60.
    const int group = ContentBuilder(server).group(dataset, "First", {ids["slide 4"]});
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    DatasetGroupsView view(cubit, *localization);
    view.resize(1200, 800);
    view.show();
    QVERIFY(selectAndWait(cubit, dataset));
    QVERIFY(waitUntil([&] { return view.groupsView()->rows().size() == 1; }));
    GroupRowView* row = view.groupsView()->rows().first();
    QVERIFY(row->addImageButton()->isEnabled());

    auto* popup = qobject_cast<ImagePickerPopup*>(row->openAddMenu());
    QVERIFY(popup);
    QCOMPARE(popup->shownNames().size(), 59);
    QVERIFY(!popup->shownNames().contains("slide 4"));
    // Any part of the name, any case, narrowed as the letters come.
    QTest::keyClicks(popup->searchField(), "SLIDE 4");
    QCOMPARE(popup->shownNames(),
             QStringList({"slide 40", "slide 41", "slide 42", "slide 43", "slide 44", "slide 45",
                          "slide 46", "slide 47", "slide 48", "slide 49"}));
    QTest::keyClicks(popup->searchField(), "7");
    QCOMPARE(popup->shownNames(), QStringList({"slide 47"}));
    // The two keys take away the 7 and the 4, so the next letters follow what is left of the first
    // search and no name matches.
    QTest::keyClick(popup->searchField(), Qt::Key_Backspace);
    QTest::keyClick(popup->searchField(), Qt::Key_Backspace);
    QTest::keyClicks(popup->searchField(), "nothing like it");
    QVERIFY(popup->shownNames().isEmpty());
    QTest::keyClick(popup->searchField(), Qt::Key_Return);  // nothing to pick
    QVERIFY(popup->isVisible());
    // Matches "slide 5" and the names from 50 to 59. Down moves from the first match to the
    // second, which is the one that Return picks.
    popup->searchField()->setText("e 5");
    QCOMPARE(popup->shownNames().first(), QStringLiteral("slide 5"));
    QTest::keyClick(popup->searchField(), Qt::Key_Down);
    // Picking closes the popup and deletes it. The guarded pointer turns null when that happens,
    // and the plain pointer must not be used after it.
    QPointer<ImagePickerPopup> guard(popup);
    QTest::keyClick(popup->searchField(), Qt::Key_Return);  // the second shown: slide 50
    QVERIFY(waitUntil([&] { return !guard; }));

    QVERIFY(waitUntil([&] { return membersOnServer(group) == "slide 4|slide 50"; }, 10s));
    // The screen follows the server with some delay, and both cards must have changed: two images
    // in the group and 58 of 60 left over.
    QVERIFY(waitUntil([&] {
      return !view.groupsView()->rows().isEmpty() &&
             view.groupsView()->rows().first()->imageList()->model()->rowCount() == 2 &&
             view.ungroupedView()->imageList()->model()->rowCount() == 58;
    }));
    QVERIFY(!namesOf(view.ungroupedView()->imageList()->chips()->images()).contains("slide 50"));

    // The ungrouped card's menu adds to a group by name; the group's image menu takes it out.
    const records::ImagePtr slide7 = view.ungroupedView()->imageList()->chips()->imageAt(
        int(namesOf(view.ungroupedView()->imageList()->chips()->images()).indexOf("slide 7")));
    QMenu* menu = view.ungroupedView()->imageMenu(slide7);
    QVERIFY(menu);
    // One entry for one group: the menu lists the groups that the image can be added to.
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Add to group First"));
    menu->actions().first()->trigger();
    QVERIFY(waitUntil([&] { return membersOnServer(group) == "slide 4|slide 50|slide 7"; }, 10s));
    QVERIFY(
        waitUntil([&] { return view.ungroupedView()->imageList()->model()->rowCount() == 57; }));
    // The row is fetched anew, since the change may have replaced the rows. The same image now
    // belongs to the group, so its menu there offers the way out.
    QMenu* out = view.groupsView()->rows().first()->imageMenu(slide7);
    QVERIFY(out);
    out->actions().first()->trigger();
    QVERIFY(waitUntil([&] { return membersOnServer(group) == "slide 4|slide 50"; }, 10s));
    QVERIFY(
        waitUntil([&] { return view.ungroupedView()->imageList()->model()->rowCount() == 58; }));
  }

  void namesShowAsPlainText() {
    const QString markup = QStringLiteral("<b>G</b> & <i>x</i>");
    const ContentBuilder content(server);
    const int dataset = content.dataset(QStringLiteral("Work <u>markup</u>"));
    // Two images, one in the group and one free, so that the names in the group's row, in the
    // ungrouped card and in the menu are all checked with markup in them.
    const int image = content.image(
        dataset, {.name = QStringLiteral("<h1>img</h1>"), .seed = 2, .magnification = 20});
    content.image(dataset, {.name = QStringLiteral("<s>free</s>"), .seed = 3, .magnification = 20});
    content.group(dataset, markup, {image});
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    DatasetGroupsView view(cubit, *localization);
    view.resize(1200, 800);
    view.show();
    QVERIFY(selectAndWait(cubit, dataset));
    QVERIFY(waitUntil([&] { return view.groupsView()->rows().size() == 1; }));
    GroupRowView* row = view.groupsView()->rows().first();
    QCOMPARE(row->nameChip()->text(), markup);
    QCOMPARE(row->imageList()->model()->index(0, 0).data().toString(),
             QStringLiteral("<h1>img</h1>"));
    QCOMPARE(view.selector()->comboBox()->currentText(), QStringLiteral("Work <u>markup</u>"));
    // Tooltips read what looks like markup as markup unless told otherwise.
    const auto shownToolTip = [](const QString& tip) {
      QTextDocument document;
      if (Qt::mightBeRichText(tip)) {
        document.setHtml(tip);
      } else {
        document.setPlainText(tip);
      }
      return document.toPlainText();
    };
    QCOMPARE(shownToolTip(row->nameChip()->toolTip()), markup);
    QCOMPARE(shownToolTip(row->imageList()->model()->index(0, 0).data(Qt::ToolTipRole).toString()),
             QStringLiteral("<h1>img</h1>"));
    // The only ungrouped image is the one named "<s>free</s>".
    const records::ImagePtr free = view.ungroupedView()->imageList()->chips()->imageAt(0);
    QMenu* menu = view.ungroupedView()->imageMenu(free);
    // In a menu '&' would mark a shortcut: it is doubled so that it shows as itself.
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Add to group <b>G</b> && <i>x</i>"));
    // Selecting the image brings up the preview, so that its labels are among those checked below.
    // The wait lasts until the preview has something other than its progress display.
    cubit.selectImage(free);
    QVERIFY(waitUntil([&] { return view.preview() && view.preview()->shownKind() != "progress"; },
                      10s));
    // A label left at Qt's default setting would guess the format and swallow the tags, so one
    // that shows such a name must be set to plain text.
    for (QLabel* label : view.findChildren<QLabel*>()) {
      if (label->text().contains(QLatin1Char('<'))) {
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
      }
    }
  }

  // The name chip keeps what was typed until the holder answers; a refusal brings back the name
  // the server kept, and the other rows stay as they were.
  void refusedRenameShowsTheKeptName() {
    const int dataset = workDataset({"r1"});
    const ContentBuilder content(server);
    const int group = content.group(dataset, "Kept name", {});
    content.group(dataset, "Other", {});
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    DatasetGroupsView view(cubit, *localization);
    view.resize(1200, 800);
    view.show();
    QVERIFY(selectAndWait(cubit, dataset));
    QVERIFY(waitUntil([&] { return view.groupsView()->rows().size() == 2; }));
    // A guarded pointer to the row widget itself. It shows later whether the row was kept or
    // whether an equal one was built in its place.
    QPointer<GroupRowView> other = view.groupsView()->rows().at(1);
    TextChip* chip = view.groupsView()->rows().first()->nameChip();
    chip->startEditing();
    // As long as the name that namesFromOutside expects the server to refuse.
    chip->field()->setText(QString(10'000, QLatin1Char('y')));
    chip->finishEditing();
    QVERIFY(
        waitUntil([&] { return tab.log.last().startsWith("error: rename group error: "); }, 10s));
    // The rows are fetched in each poll, because the row of the refused name may be built again
    // while the test waits.
    QVERIFY(waitUntil([&] {
      const auto rows = view.groupsView()->rows();
      return rows.size() == 2 && rows.first()->nameChip()->text() == "Kept name";
    }));
    // Still the same group in the first place: the refusal neither moved nor replaced it.
    QCOMPARE(view.groupsView()->rows().first()->group().id, group);
    // The pointer must still be set and equal to the current row, so the neighbour's widget was
    // neither deleted nor rebuilt.
    QVERIFY(other && view.groupsView()->rows().at(1) == other);
    // A refused change goes to the status alone; the tab keeps its loaded state and does not turn
    // into an error page.
    QVERIFY(std::holds_alternative<CCntrGroupsStateLoaded>(cubit.state()));
  }

  // Chooses no dataset: the tab opens on the library's first one, Alpha, whose two groups are
  // waited for.
  void chipsSelectAndPreview() {
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    DatasetGroupsView view(cubit, *localization);
    view.resize(1200, 800);
    view.show();
    // The chips need their final places before chipRect can tell where to click.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitUntil([&] { return view.groupsView()->rows().size() == 2; }, 10s));
    QCOMPARE(view.preview()->shownKind(), QStringLiteral("placeholder"));
    ImageChipList* list = view.groupsView()->rows().first()->imageList();
    // The second chip of G1 is alpha, behind Beta. The click goes to the viewport because that is
    // the widget that receives the mouse in a scrolling list, and the chip's rectangle is used in
    // its coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->chipRect(1).center());
    // The selection is in the state as soon as the click returns; just the picture has to be
    // loaded and is waited for.
    QVERIFY(loadedOf(cubit)->selectedImage);
    QCOMPARE(loadedOf(cubit)->selectedImage->name(), QStringLiteral("alpha"));
    QVERIFY(list->model()->index(1, 0).data(ImageChipModel::kSelectedRole).toBool());
    QVERIFY(waitUntil([&] { return view.preview()->shownKind() == "picture"; }, 10s));
    // Beside the chips: nothing selected, the empty preview.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(list->viewport()->width() - 3, list->viewport()->height() / 2));
    QVERIFY(!loadedOf(cubit)->selectedImage);
    QVERIFY(!list->model()->index(1, 0).data(ImageChipModel::kSelectedRole).toBool());
    QCOMPARE(view.preview()->shownKind(), QStringLiteral("placeholder"));
  }

  // The two rows cover the two forms of the warning: the sentence about the images appears only if
  // the group has some.
  void deleteConfirmation_data() {
    QTest::addColumn<bool>("withImages");
    QTest::newRow("empty group: the title alone") << false;
    QTest::newRow("group with images: how many") << true;
  }
  void deleteConfirmation() {
    QFETCH(bool, withImages);
    QMap<QString, int> ids;
    const int dataset = workDataset({"c1", "c2"}, &ids);
    const int group = ContentBuilder(server).group(
        dataset, "Doomed", withImages ? QList<int>{ids["c1"], ids["c2"]} : QList<int>{});
    Tab tab(config(), expertSid);
    CCntrGroupsCubit cubit(tab.control, tab.repo, tab.status);
    DatasetGroupsView view(cubit, *localization);
    view.resize(1200, 800);
    view.show();
    QVERIFY(selectAndWait(cubit, dataset));
    QVERIFY(waitUntil([&] { return view.groupsView()->rows().size() == 1; }));
    // The row hands back a general widget, so the cast also checks that the dialog is the kind
    // with the number puzzle.
    auto* dialog =
        qobject_cast<DangerousAction*>(view.groupsView()->rows().first()->openDeleteConfirmation());
    QVERIFY(dialog);
    // The text is filled in after the dialog opens, so it is waited for before it is compared.
    QVERIFY(waitUntil([&] { return !dialog->descriptionText().isEmpty(); }));
    const QString title = QStringLiteral("This action will delete the group.");
    QCOMPARE(dialog->descriptionText(),
             withImages ? title + "\nAll 2 images will be removed from this group." : title);
    const NumberPuzzle puzzle = dialog->currentPuzzle();
    // The numbers and the buttons share their order, so the index of the answer leads to the right
    // button. With 3, 8, 5 and the answer 5 it is the third.
    dialog->puzzleButtons()[puzzle.numbers.indexOf(puzzle.answer)]->click();
    // The dataset had this one group, so an empty list of names means that it is gone. The screen
    // is waited for separately, as it changes after the server.
    QVERIFY(waitUntil([&] { return groupsOnServer(dataset).empty(); }, 10s));
    QVERIFY(waitUntil([&] { return view.groupsView()->rows().isEmpty(); }));
    // Asks by id, which shows that this very group was deleted and not just renamed or moved to
    // another dataset.
    QCOMPARE(server.sql("SELECT count(*) FROM image_groups WHERE id = " + std::to_string(group)),
             std::string("0"));
  }
};

QTEST_MAIN(TestControlCenterGroups)
#include "tst_control_center_groups.moc"
