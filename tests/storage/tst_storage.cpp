// The dataset storage's holder and view against the real kestrova-server, with the data selector
// and the session's holders around it.

#include "content_builder.h"
#include "selector_client.h"
#include "server_harness.h"

#include "core/data_repo/remote_info_connector.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/snack_bar.h"
#include "features/storage/ds_storage_cubit.h"
#include "features/storage/storage_view.h"
#include "test_support.h"

#include <QScrollArea>
#include <QTest>

using namespace std::chrono_literals;
using namespace selector_testing;
using kestrova::testing::ContentBuilder;
using kestrova::testing::DatasetShape;

namespace {

QStringList namesOf(const QList<records::DatasetPtr>& datasets) {
  QStringList out;
  for (const auto& dataset : datasets) out << dataset->name();
  return out;
}

// The storage over a client's repository and data selector.
struct Storage {
  explicit Storage(Client& client) : cubit(*client.dataRepo, *client.selector) {}
  ~Storage() { cubit.close(); }
  bool loaded() {
    return waitUntil([&] { return loadedOf(cubit.state()) != nullptr; });
  }
  QStringList shown() const {
    const DsStorageStateLoaded* loaded = loadedOf(cubit.state());
    return loaded ? namesOf(loaded->filteredAndSortedDatasets()) : QStringList{"-"};
  }
  records::DatasetPtr byName(const QString& name) const {
    for (const auto& dataset : loadedOf(cubit.state())->datasets) {
      if (dataset->name() == name) return dataset;
    }
    return nullptr;
  }
  DsStorageCubit cubit;
};

}  // namespace

class TestStorage : public QObject {
  Q_OBJECT

  ServerHarness m_server;
  ContentBuilder m_content{m_server};
  int m_users = 0;
  std::string m_expertSid;
  QString m_code = QStringLiteral("K0D3-ÿ-42");
  int m_coded = 0;

  struct User {
    std::string sid;
    int id = 0;
  };
  User newUser(int role = kestrova::server::kBasic) {
    const auto user =
        m_server.createUser(role, "storage" + std::to_string(++m_users) + "@kestrova.test");
    return {m_server.loginSid(user), m_content.userId(user.email)};
  }

 private Q_SLOTS:
  // The datasets every user sees (open to everyone), one only privileged users reach, and one
  // behind an access code.
  void initTestCase() {
    QVERIFY(m_server.start());
    const User expert = newUser(kestrova::server::kExpert);
    m_expertSid = expert.sid;
    for (const QString name : {"alpha", "Beta", "gamma", "Ёлка", "альфа", "ёж"}) {
      const int id = m_content.dataset(name);
      if (name == "alpha" || name == "gamma" || name == "Ёлка") m_content.favourite(expert.id, id);
    }
    m_content.dataset("secret", /*freeGrant=*/false);
    DatasetShape coded;
    coded.name = "coded";
    coded.freeGrant = false;
    coded.code = m_code;
    m_coded = m_content.dataset(coded);
    m_content.images(m_coded, QStringList{"c0"});
  }

  // Favourites, then privileged access, then the name (case-insensitive), then character codes:
  // upper case before lower case, Latin before Cyrillic.
  void theFiltersApplyInOrder_data() {
    QTest::addColumn<bool>("onlyFavs");
    QTest::addColumn<bool>("privileged");
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("shown");
    const QStringList all{"Beta", "alpha", "gamma", "Ёлка", "альфа", "ёж"};
    QTest::newRow("defaults") << false << false << false << "" << all;
    QStringList reversed = all;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("reversed") << false << false << true << "" << reversed;
    QTest::newRow("privileged") << false << true << false << ""
                                << QStringList{"Beta",   "alpha", "coded", "gamma",
                                               "secret", "Ёлка",  "альфа", "ёж"};
    QTest::newRow("only favourites")
        << true << false << false << "" << QStringList{"alpha", "gamma", "Ёлка"};
    QTest::newRow("favourites, privileged, reversed")
        << true << true << true << "" << QStringList{"Ёлка", "gamma", "alpha"};
    QTest::newRow("latin a in any case")
        << false << false << false << "A" << QStringList{"Beta", "alpha", "gamma"};
    QTest::newRow("cyrillic yo in any case")
        << false << false << true << "Ё" << QStringList{"ёж", "Ёлка"};
    QTest::newRow("privileged by name") << false << true << false << "SEC" << QStringList{"secret"};
    QTest::newRow("favourites by name") << true << false << false << "ё" << QStringList{"Ёлка"};
  }
  void theFiltersApplyInOrder() {
    QFETCH(bool, onlyFavs);
    QFETCH(bool, privileged);
    QFETCH(bool, reversed);
    QFETCH(QString, name);
    QFETCH(QStringList, shown);
    Client client(m_server, m_expertSid);
    Storage storage(client);
    QVERIFY(storage.loaded());
    if (onlyFavs) storage.cubit.toggleShowOnlyFavs();
    if (privileged) storage.cubit.togglePrivelegedAccess();
    if (reversed) storage.cubit.toggleSort();
    storage.cubit.updateNameFilter(name);
    QCOMPARE(storage.shown(), shown);
    QCOMPARE(storage.cubit.accessRequests(), 0);

    // A reset keeps the datasets and brings back the defaults.
    storage.cubit.reset();
    QCOMPARE(storage.shown(), (QStringList{"Beta", "alpha", "gamma", "Ёлка", "альфа", "ёж"}));
  }

  // A code typed into the filter opens its dataset alone; a wrong one keeps the empty list.
  void anAccessCodeOpensItsDatasetAlone() {
    const User user = newUser();
    Client client(m_server, user.sid);
    Storage storage(client);
    QVERIFY(storage.loaded());
    QVERIFY(!storage.shown().contains("coded"));

    runTask(storage.cubit.updateNameFilter("nope-123"));
    QCOMPARE(storage.shown(), QStringList());
    QVERIFY(std::holds_alternative<DsStorageStateLoaded>(storage.cubit.state()));
    QCOMPARE(storage.cubit.accessRequests(), 1);

    runTask(storage.cubit.updateNameFilter(m_code));
    const auto* access = std::get_if<DsStorageStateNewAccess>(&storage.cubit.state());
    QVERIFY(access);
    QCOMPARE(access->dataset->id(), m_coded);
    QCOMPARE(access->loaded.nameFilter, m_code);
    QVERIFY(access->dataset->access().limited);

    // Further edits go on from the copied fields; the granted dataset is now in the list.
    runTask(storage.cubit.updateNameFilter("cod"));
    QCOMPARE(storage.shown(), QStringList{"coded"});
  }

  // The answer to an edit that the field no longer holds is not shown.
  void aStaleAnswerIsIgnored() {
    const User user = newUser();
    Client client(m_server, user.sid);
    Storage storage(client);
    QVERIFY(storage.loaded());
    auto first = testing_support::startTask(storage.cubit.updateNameFilter(m_code));
    runTask(storage.cubit.updateNameFilter(m_code + "x"));
    QVERIFY(waitUntil([&] { return first->done; }));
    QTest::qWait(100);
    QVERIFY(std::holds_alternative<DsStorageStateLoaded>(storage.cubit.state()));
    QCOMPARE(loadedOf(storage.cubit.state())->nameFilter, m_code + "x");
    QCOMPARE(storage.shown(), QStringList());
    QCOMPARE(storage.cubit.accessRequests(), 2);
  }

  void oddCodesChangeNothing_data() {
    QTest::addColumn<QString>("code");
    QTest::newRow("10 000 characters") << QString(10'000, u'ж');
    QTest::newRow("control characters") << QStringLiteral("\x01\x02\n\t\x7f\x1b[0m");
    QTest::newRow("right to left") << QStringLiteral("\u202Eשלום");
    QTest::newRow("markup") << QStringLiteral("<script>x</script>");
  }
  void oddCodesChangeNothing() {
    QFETCH(QString, code);
    const User user = newUser();
    Client client(m_server, user.sid);
    Storage storage(client);
    QVERIFY(storage.loaded());
    runTask(storage.cubit.updateNameFilter(code), 20s);
    QVERIFY(std::holds_alternative<DsStorageStateLoaded>(storage.cubit.state()));
    QCOMPARE(storage.shown(), QStringList());
    // Still usable.
    runTask(storage.cubit.updateNameFilter(""));
    QVERIFY(storage.shown().contains("alpha"));
  }

  // A favourite marked in the storage shows in the data selector, which keeps the dataset it
  // shows and its scenes; one taken away through the data selector's list leaves the storage's.
  void favouritesFollowEachOther() {
    const User user = newUser();
    m_content.favourite(user.id, m_content.dataset("A fav"));
    Client client(m_server, user.sid);
    Storage storage(client);
    QVERIFY(client.loadAndSettle());
    QVERIFY(storage.loaded());
    const int shownId = client.loaded()->selectedId;
    const QMap<int, int> scenes = client.scenes();
    client.entered.clear();

    runTask(storage.cubit.addDatasetToFavs(storage.byName("gamma")));
    QVERIFY(client.settle());
    QVERIFY(storage.byName("gamma")->favourite());
    QVERIFY(client.loaded());
    QCOMPARE(client.loaded()->datasets->size(), 2);
    QCOMPARE(client.loaded()->selectedId, shownId);
    QCOMPARE(client.scenes(), scenes);
    QCOMPARE(client.entered, QList<Entered>());

    // The data selector's remove button goes through the storage.
    const records::DatasetPtr gamma =
        *client.loaded()->datasets->find(storage.byName("gamma")->id());
    runTask(storage.cubit.removeDatasetFromFavs(gamma));
    QVERIFY(client.settle());
    QVERIFY(!storage.byName("gamma")->favourite());
    QCOMPARE(client.loaded()->datasets->size(), 1);
    storage.cubit.toggleShowOnlyFavs();
    QCOMPARE(storage.shown(), QStringList{"A fav"});
  }

  // Cards are made once and only filtered; names with markup stay text; a deleted dataset's card
  // does not crash the view, and closing the dialog resets the holder.
  void theViewFiltersItsCardsWithoutMakingThemAgain() {
    const User user = newUser();
    const int marked = m_content.dataset("<b>marked</b> \u05D0\u05D1");
    Client client(m_server, user.sid);
    Storage storage(client);
    QVERIFY(storage.loaded());
    StorageView view(storage.cubit, client.dataRepo->credentials(), *client.localization);
    view.resize(1200, 800);
    view.show();
    const int all = storage.shown().size();
    QVERIFY(waitUntil([&] { return view.shownCards().size() == all; }));
    QVERIFY(!view.privilegesButton());
    const int made = view.madeCards();

    QTest::keyClicks(view.nameFilter(), "mark");
    QCOMPARE(view.shownCards().size(), 1);
    QCOMPARE(view.shownCards().first()->nameText(), QStringLiteral("<b>marked</b> \u05D0\u05D1"));
    QCOMPARE(view.madeCards(), made);

    // The server refuses the mark of a dataset that is gone: the lists stay, and the view says so.
    m_server.sql("DELETE FROM datasets WHERE id = " + std::to_string(marked));
    Q_EMIT view.shownCards().first()->likeButton()->clicked();
    QTRY_VERIFY_WITH_TIMEOUT(view.window()->findChild<SnackBar*>(), 10000);
    QCOMPARE(view.window()->findChild<SnackBar*>()->text(),
             client.localization->tr(QStringLiteral("datasets_storage.fav_change_refused_msg")));
    QVERIFY(!storage.byName("<b>marked</b> \u05D0\u05D1")->favourite());
    QCOMPARE(view.shownCards().size(), 1);

    storage.cubit.reset();
    QVERIFY(view.nameFilter()->text().isEmpty());
    QCOMPARE(view.shownCards().size(), all);
  }

  // The name filter stands beside the buttons, or above them when the view is narrow; the card
  // area fits the window the dialog opened over without a second scroll bar.
  void theControlsFollowTheWindow_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("filterAbove");
    QTest::newRow("narrow") << 300 << true;
    QTest::newRow("just narrow") << 349 << true;
    QTest::newRow("just wide") << 350 << false;
    QTest::newRow("wide") << 1000 << false;
  }
  void theControlsFollowTheWindow() {
    QFETCH(int, width);
    QFETCH(bool, filterAbove);
    const User user = newUser();
    Client client(m_server, user.sid);
    Storage storage(client);
    QVERIFY(storage.loaded());
    QWidget host;
    host.resize(1300, 900);
    host.show();
    KestrovaDialog* dialog = StorageView::openDialog(storage.cubit, client.dataRepo->credentials(),
                                                     *client.localization, &host);
    dialog->open();
    auto* view = dialog->findChild<StorageView*>();
    QVERIFY(view);
    view->setFixedWidth(width);
    QTRY_COMPARE_WITH_TIMEOUT(view->width(), width, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(view->favouritesButton()->isVisible(), 10000);
    const auto above = [view] {
      const QRect filter(view->nameFilter()->mapTo(view, QPoint()), view->nameFilter()->size());
      return filter.bottom() < view->favouritesButton()->mapTo(view, QPoint()).y();
    };
    const auto besideRight = [view] {
      return view->nameFilter()->mapTo(view, QPoint()).x() >
             view->favouritesButton()->mapTo(view, QPoint()).x();
    };
    QTRY_COMPARE_WITH_TIMEOUT(above(), filterAbove, 5000);
    QCOMPARE(besideRight(), !filterAbove);

    QVERIFY(view->cardScroll()->height() <= host.height() - 180);
    QVERIFY(view->cardScroll()->height() >= host.height() - 300);
    host.resize(1300, 700);
    QTRY_VERIFY_WITH_TIMEOUT(view->cardScroll()->height() <= 700 - 180, 5000);
    dialog->close();
  }
};

QTEST_MAIN(TestStorage)
#include "tst_storage.moc"
