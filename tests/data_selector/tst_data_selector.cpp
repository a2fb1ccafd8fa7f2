// The data selector's holder against the real kestrova-server (its own binary, a temporary
// database, gRPC over mutual TLS on 127.0.0.1), with the real data repository and the session's
// multi-scene and tag-filter holders around it, made as the session makes them. Every scenario has
// its own user, whose favourites are its datasets.

#include "content_builder.h"
#include "selection_text.h"
#include "selector_client.h"
#include "server_harness.h"

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_info_connector.h"
#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_events.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/split_type.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "features/tag_filters/tag_filter_cubit.h"
#include "platform/preferences_store.h"
#include "test_support.h"

#include <grpcpp/grpcpp.h>

#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace selector_testing;

// Readable failures for the two maps the scenarios compare.
[[maybe_unused]] static char* toString(const QMap<int, QSet<int>>& map) {
  return qstrdup(qPrintable(selectionText(map)));
}
[[maybe_unused]] static char* toString(const QMap<int, int>& map) {
  QStringList entries;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    entries << QStringLiteral("scene %1: %2").arg(it.key()).arg(it.value());
  }
  return qstrdup(qPrintable(entries.join(QStringLiteral("; "))));
}

class TestDataSelector : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  ContentBuilder m_content{m_server};
  int m_users = 0;

  struct User {
    std::string sid;
    int id = 0;
  };

  User newUser() {
    const auto user = m_server.createUser(
        kestrova::server::kBasic, "selector" + std::to_string(++m_users) + "@kestrova.test");
    return {m_server.loginSid(user), m_content.userId(user.email)};
  }
  std::string sql(const std::string& statement) { return m_server.sql(statement); }
  // A dataset open to everyone and a favourite of `user`, with procedural images of these names
  // (in insertion order); their ids go to `ids`.
  int addFavourite(const User& user, const QString& name, const QStringList& images,
                   QList<int>* ids) {
    const int id = m_content.dataset(name);
    ids->append(m_content.images(id, images, {.seed = 7}));
    m_content.favourite(user.id, id);
    return id;
  }
  // A tag of a new family of the dataset, carried by `images`.
  int addTag(int datasetId, const QList<int>& images) {
    const int tag = m_content.tag(m_content.tagFamily(datasetId, "stain"), "HE");
    m_content.tagImages(tag, images);
    return tag;
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_server.start()); }

  void loadingOpensTheFirstDatasetByNameAndItsFirstItemsFirstImage() {
    const User user = newUser();
    QList<int> a, b;
    addFavourite(user, "alpha", {"a0"}, &a);
    // Character codes: "Beta" comes before "alpha"; inside it the group "A group" comes before the
    // ungrouped "img a", and "img b" first inside the group although "img c" was listed first.
    const int beta = addFavourite(user, "Beta", {"img c", "img b", "img a"}, &b);
    m_content.group(beta, "A group", {b[0], b[1]});

    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QVERIFY(client.loaded());
    QCOMPARE(client.loaded()->selectedId, beta);
    QCOMPARE(client.loaded()->datasets->size(), 2);
    QCOMPARE(client.loaded()->dsContent->nImagesFiltered(), 3);
    QCOMPARE(client.selection(), Selection({{b[1], {0}}}));
    QCOMPARE(client.selector->savedSelection(beta).entries(), client.selection());
    QCOMPARE(client.entered, QList<Entered>({{beta, b[1], 0}}));
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, b[1]}}));
    QVERIFY(client.selector->isConnected());
  }

  void withoutFavouritesNothingIsSelectedAndTheScenesClose() {
    const User user = newUser();
    QList<int> a;
    const int only = addFavourite(user, "only", {"x"}, &a);
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, a[0]}}));

    // The user took the mark away elsewhere; the storage view asks for the list again.
    sql("DELETE FROM favourites WHERE user_id = " + std::to_string(user.id));
    QVERIFY(client.loadAndSettle());
    const auto* state = std::get_if<DsSelectorLoaded>(&client.selector->state());
    QVERIFY(state);
    QVERIFY(state->datasets->isEmpty());
    QVERIFY(!selectedDatasetIdOf(client.selector->state()));
    QVERIFY(isDsSelectorLoadedFamily(client.selector->state()));
    QCOMPARE(client.scenes(), (QMap<int, int>{}));
    QCOMPARE(client.emptied, 1);
    QCOMPARE(client.selector->savedSelection(only).entries(), Selection({{a[0], {0}}}));
  }

  void comingBackRestoresTheSelectionWithinFilterAndLayout() {
    const User user = newUser();
    QList<int> a, b;
    const int first = addFavourite(user, "A", {"a0", "a1", "a2", "a3"}, &a);
    const int second = addFavourite(user, "B", {"b0"}, &b);
    const int tag = addTag(first, {a[0], a[1], a[3]});
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QVERIFY(client.setNumberOfScenes(4));
    for (int scene = 1; scene < 4; ++scene)
      client.selector->add<DsEventSelectImage>(first, a[scene], scene);
    QVERIFY(client.settle());
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, a[0]}, {1, a[1]}, {2, a[2]}, {3, a[3]}}));

    client.selector->add<DsEventSelectDataset>(second);
    QVERIFY(client.settle());
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, b[0]}}));
    QCOMPARE(client.selection(), Selection({{b[0], {0}}}));
    // Meanwhile the layout loses scene 3, and A's filter keeps only the tagged images (changed
    // while A is not shown, so the holder hears nothing of it now).
    QVERIFY(client.setNumberOfScenes(3));
    client.tagFilter->setDataSelector(nullptr);
    client.tagFilter->updateSelectedDataset(first);
    QVERIFY(client.pickTags({tag}));
    QVERIFY(waitUntil([&] { return !client.tagFilter->hasPendingDispatch(); }));
    client.tagFilter->setDataSelector(client.selector.get());

    client.entered.clear();
    client.selector->add<DsEventSelectDataset>(first);
    QVERIFY(client.settle());
    QCOMPARE(client.loaded()->dsContent->nImagesFiltered(), 3);
    QCOMPARE(client.selection(), Selection({{a[0], {0}}, {a[1], {1}}}));
    QCOMPARE(client.entered, QList<Entered>({{first, a[0], 0}, {first, a[1], 1}}));
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, a[0]}, {1, a[1]}}));
    QCOMPARE(client.selector->savedSelection(first).entries(), client.selection());
    // B's selection is kept for the next visit.
    QCOMPARE(client.selector->savedSelection(second).entries(), Selection({{b[0], {0}}}));
  }

  void aFilterThatHidesAnImageClosesItsScene() {
    const User user = newUser();
    QList<int> a;
    const int ds = addFavourite(user, "A", {"a0", "a1", "a2"}, &a);
    const int tag = addTag(ds, {a[0], a[1]});
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QVERIFY(client.setNumberOfScenes(3));
    client.selector->add<DsEventSelectImage>(ds, a[1], 1);
    client.selector->add<DsEventSelectImage>(ds, a[2], 2);
    QVERIFY(client.settle());
    const auto contentBefore = client.loaded()->dsContent;

    client.entered.clear();
    QVERIFY(client.pickTags({tag}));
    QVERIFY(client.settle());
    QVERIFY(client.loaded()->dsContent != contentBefore);
    const QList<int> passed = client.loaded()->dsContent->filteredIds();
    QCOMPARE(QSet<int>(passed.cbegin(), passed.cend()), QSet<int>({a[0], a[1]}));
    QCOMPARE(client.selection(), Selection({{a[0], {0}}, {a[1], {1}}}));
    QCOMPARE(client.selector->savedSelection(ds).entries(), client.selection());
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, a[0]}, {1, a[1]}}));
    QCOMPARE(client.emptied, 1);
    QCOMPARE(client.entered, QList<Entered>({{ds, a[0], 0}, {ds, a[1], 1}}));

    // Without a filter every image is back; the closed scene stays empty.
    QVERIFY(client.pickTags({}));
    QVERIFY(client.settle());
    QCOMPARE(client.loaded()->dsContent->nImagesFiltered(), 3);
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, a[0]}, {1, a[1]}}));
  }

  // A window that shrinks out of two by four falls back to two by three: scenes 6 and 7 close and
  // the selection kept for the dataset loses them, so that coming back does not reopen them.
  void aShrinkingWindowClosesTheScenesBeyondTheLayoutAndKeepsTheSelection() {
    const User user = newUser();
    QList<int> a;
    const int ds = addFavourite(user, "A", {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"}, &a);
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    client.msCubit->updateMultiSceneSize(false, 2000, 2000);
    QVERIFY(client.setNumberOfScenes(8));
    for (int scene = 1; scene < 8; ++scene)
      client.selector->add<DsEventSelectImage>(ds, a[scene], scene);
    QVERIFY(client.settle());
    QCOMPARE(client.scenes().size(), 8);
    const int emptiedBefore = client.emptied;

    client.msCubit->updateMultiSceneSize(false, 1000, 900);
    QCOMPARE(client.msCubit->loaded()->splitType, SplitType::twoByThree);
    QVERIFY(waitUntil([&] { return client.scenes().size() == 6; }));
    QVERIFY(client.settle());
    Selection kept;
    QMap<int, int> shown;
    for (int scene = 0; scene < 6; ++scene) {
      kept.insert(a[scene], {scene});
      shown.insert(scene, a[scene]);
    }
    QCOMPARE(client.selection(), kept);
    QCOMPARE(client.selector->savedSelection(ds).entries(), kept);
    QCOMPARE(client.scenes(), shown);
    QCOMPARE(client.emptied - emptiedBefore, 2);

    // Back in the dataset later, only the six scenes open again.
    client.entered.clear();
    client.selector->add<DsEventSelectDataset>(ds);
    QVERIFY(client.settle());
    QCOMPARE(client.selection(), kept);
    QCOMPARE(client.entered.size(), 6);
  }

  void aGroupOpensInAsManyScenesAsTheLayoutHas() {
    const User user = newUser();
    QList<int> a;
    const int ds = addFavourite(user, "A", {"g0", "g1", "g2", "g3", "g4", "loose"}, &a);
    m_content.group(ds, "group", a.mid(0, 5));
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QVERIFY(client.setNumberOfScenes(3));
    client.selector->add<DsEventSelectImage>(ds, a[5], 1);
    QVERIFY(client.settle());
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, a[0]}, {1, a[5]}}));

    client.selector->add<DsEventOpenGroupInMultiScene>(QList<int>{a[4], a[3], a[2], a[1], a[0]});
    QVERIFY(client.settle());
    // The scenes that closed for the group report back before the group's images enter them.
    QCOMPARE(client.selection(), Selection({{a[4], {0}}, {a[3], {1}}, {a[2], {2}}}));
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, a[4]}, {1, a[3]}, {2, a[2]}}));
    QCOMPARE(client.selector->savedSelection(ds).entries(), client.selection());
  }

  void anImageTheDatasetLacksEmptiesItsScene() {
    const User user = newUser();
    QList<int> a;
    const int ds = addFavourite(user, "A", {"a0"}, &a);
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    const Selection before = client.selection();
    const int lastEntered = int(client.entered.size());

    client.selector->add<DsEventSelectImage>(ds, a[0] + 1000, 0);
    QVERIFY(client.settle());
    QCOMPARE(client.scenes(), (QMap<int, int>{}));
    QCOMPARE(client.selection(), before);
    QCOMPARE(client.entered.size(), lastEntered);

    // So is an image of a dataset that is not among the favourites: no connection problem.
    client.selector->add<DsEventSelectImage>(ds, a[0], 0);
    QVERIFY(client.settle());
    client.selector->add<DsEventSelectImage>(ds + 1000, a[0], 0);
    QVERIFY(client.settle());
    QCOMPARE(client.scenes(), (QMap<int, int>{}));
    QVERIFY(client.loaded());
    QCOMPARE(client.selection(), before);
    QCOMPARE(client.connectionOffs, 0);
  }

  void reloadReadsTheDatasetAgain() {
    const User user = newUser();
    QList<int> a;
    const int ds = addFavourite(user, "old name", {"a0", "a1"}, &a);
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    client.selector->add<DsEventSelectImage>(ds, a[1], 0);
    QVERIFY(client.settle());
    const std::shared_ptr<DatasetMap> kept = client.loaded()->datasets;
    const records::DatasetPtr before = *kept->find(ds);

    sql("UPDATE datasets SET name = 'new name' WHERE id = " + std::to_string(ds));
    client.selector->add<DsEventReloadCurrentDataset>();
    QVERIFY(client.settle());
    QVERIFY(client.loaded());
    // The kept map itself holds the new record, so every holder of it sees the new name.
    QCOMPARE(client.loaded()->datasets, kept);
    QVERIFY(*kept->find(ds) != before);
    QCOMPARE((*kept->find(ds))->name(), QStringLiteral("new name"));
    QCOMPARE(client.selection(), Selection({{a[1], {0}}}));
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, a[1]}}));
  }

  void eventsWaitWhileTheConnectionIsLost() {
    const User user = newUser();
    QList<int> a;
    const int ds = addFavourite(user, "A", {"a0", "a1", "a2"}, &a);
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());

    client.river.sink<ConnectionEvent>().add<ConnectionOff>();
    QVERIFY(waitUntil([&] { return !client.selector->isConnected(); }));
    client.entered.clear();
    client.selector->add<DsEventSelectImage>(ds, a[1], 0);
    client.selector->add<DsEventSelectImage>(ds, a[2], 0);
    QVERIFY(client.settle());
    QCOMPARE(client.selector->pendingCount(), std::size_t(1));
    QCOMPARE(client.entered, QList<Entered>());
    QCOMPARE(client.selection(), Selection({{a[0], {0}}}));

    // Back: the newest of the held selections is made, once.
    client.river.sink<ConnectionEvent>().add<ConnectionOn>();
    QVERIFY(waitUntil([&] { return client.selector->isConnected(); }));
    QVERIFY(client.settle());
    QCOMPARE(client.entered, QList<Entered>({{ds, a[2], 0}}));
    QCOMPARE(client.selection(), Selection({{a[2], {0}}}));
  }

  // The session ended while a selection waited for the server: its answer, arriving later, must
  // not reach the scenes of whatever session comes next, nor be taken for a connection problem.
  void aHolderClosedWhileItsCallIsOnTheWireStaysSilent() {
    const User user = newUser();
    QList<int> a, b;
    addFavourite(user, "A", {"a0"}, &a);
    const int other = addFavourite(user, "B", {"b0"}, &b);  // its images were never read
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    const DataSelectorState before = client.selector->state();
    client.entered.clear();

    client.selector->add<DsEventSelectImage>(other, b[0], 0);
    // The handler starts and asks for B's images; the holders close before the answer.
    QCoreApplication::sendPostedEvents(client.selector.get(), QEvent::MetaCall);
    QVERIFY(client.selector->isBusy());
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             client.selector.get(), client.tagFilter.get(), client.msCubit.get()}) {
      holder->close();
    }
    QVERIFY(waitUntil([&] { return !client.selector->isBusy(); }, 10s));
    QTest::qWait(100);
    QCOMPARE(client.entered, QList<Entered>());
    QCOMPARE(client.connectionOffs, 0);
    QVERIFY(client.selector->state() == before);
  }

  // Stops the shared server for a while: keep it last.
  void aFailedImageSelectionWaitsForTheConnectionAndIsMadeOnReturn() {
    const User user = newUser();
    QList<int> a, b;
    const int first = addFavourite(user, "A", {"a0"}, &a);
    const int other = addFavourite(user, "B", {"b0"}, &b);  // its images were never read
    Client client(m_server, user.sid);
    QVERIFY(client.loadAndSettle());
    QCOMPARE(client.loaded()->selectedId, first);

    m_server.stop();
    client.selector->add<DsEventSelectImage>(other, b[0], 0);
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<DsSelectorError>(client.selector->state()); }, 15s));
    QCOMPARE(std::get<DsSelectorError>(client.selector->state()).message,
             QStringLiteral("onSelectImage error"));
    QVERIFY(waitUntil([&] { return client.connectionOffs == 1; }));
    QVERIFY(!client.selector->isConnected());

    QVERIFY(m_server.start());
    // The connection watch would see the server again; here the test says so, once the kept
    // channel has found the server.
    auto channel = runTask(client.dataRepo->connector().dsContentStub());
    QVERIFY(channel->WaitForConnected(std::chrono::system_clock::now() + 10s));
    client.entered.clear();
    client.river.sink<ConnectionEvent>().add<ConnectionOn>();
    QVERIFY(waitUntil([&] { return client.loaded() != nullptr; }, 10s));
    QVERIFY(client.settle());
    QCOMPARE(client.entered, QList<Entered>({{other, b[0], 0}}));
    QCOMPARE(client.scenes(), (QMap<int, int>{{0, b[0]}}));
    QCOMPARE(client.loaded()->selectedId, first);
    QCOMPARE(client.connectionOffs, 1);
  }
};

QTEST_MAIN(TestDataSelector)
#include "tst_data_selector.moc"
