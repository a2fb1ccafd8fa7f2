// The control center's holders and table data against the real kestrova-server: the datasets
// table with its filters and sorting, the access grants and the new-grant form, and the column
// width estimation they share.

#include "../data_repo/content_library.h"

#include "core/async/errors.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/column_widths.h"
#include "features/control_center/ds_access_cubit.h"
#include "features/control_center/ds_table_cubit.h"
#include "features/control_center/invites_cubit.h"
#include "features/control_center/users_cubit.h"
#include "test_support.h"

#include <QTest>

using data_repo_testing::ContentLibrary;
using kestrova::testing::ServerHarness;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

// Runs the control center's state holders in one Qt test class, most of them against a real server
// that initTestCase starts and fills once. A test typically builds a status cubit, a log listening
// to it and then the cubit under test, calls the cubit, and waits in the event loop until its
// state or the server shows the result. Pure helpers such as the width, filter, sort and parse
// functions are checked from data tables without the server. The tests share the server, its
// accounts and one saved table, so they depend on running in declaration order and on putting back
// what they change.
Q_DECLARE_METATYPE(TagFamilyFilters)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(UserRole)
Q_DECLARE_METATYPE(QList<UserRole>)

namespace {

// Only the session id is filled in; the other fields keep their defaults.
AuthCredentials credentialsOf(const std::string& sid) {
  AuthCredentials credentials;
  credentials.sid = QString::fromStdString(sid);
  return credentials;
}

// Turns row indices into the texts of column 0, so an expected order can be written as image
// names.
QStringList names(const DsTable& table, const QList<int>& order) {
  QStringList out;
  for (int i : order) out << table.cellText(i, 0);
  return out;
}

// The status reports in order: "updating", "updated", "error: …".
struct StatusLog {
  // The constructor's slot captures this object and the status by reference, so a log must stay
  // where it was built and must not be copied. Declare it after the status and before the cubit
  // under test: the cubit then cannot report a load that the log misses, and it is gone before the
  // log is.
  QStringList entries;
  explicit StatusLog(CCntrStatusCubit& status) {
    QObject::connect(&status, &StateHolder::stateChanged, [this, &status] {
      std::visit(
          [this](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The branches must be if constexpr because the lambda is instantiated for each state
            // type, and the message member is read only in the error branch. A state that matches
            // none of the three adds no entry.
            if constexpr (std::is_same_v<S, CCntrStatusStateLoading>) entries << "updating";
            if constexpr (std::is_same_v<S, CCntrStatusStateLoaded>) entries << "updated";
            if constexpr (std::is_same_v<S, CCntrStatusStateError>)
              entries << "error: " + s.message;
          },
          status.state());
    });
  }
};

}  // namespace

// The server is the first member, so it is destroyed last, after the repositories and connectors
// that talk to it.
class TestControlCenterHolders : public QObject {
  Q_OBJECT

  ServerHarness server;
  // The ids and the session of the sample content. The expected names, row counts and grant counts
  // below all rest on it.
  ContentLibrary library;
  std::string expertSid;
  std::unique_ptr<DataRepository> repo;        // a basic user's
  std::unique_ptr<DataRepository> expertRepo;  // reaches every dataset
  std::unique_ptr<RemoteControlConnector> control;
  // The table of Alpha, saved by tableOfADatasetHoldsItsImages and read by
  // rowsAreFilteredByTagFamilies. It is a copy, so it outlives the cubit that loaded it.
  DsTable alphaTable;

  // Any role other than "info" gives the control service. The ports come from the running harness,
  // so initTestCase starts the server before the first call.
  ServiceConnectionConfig service(const QString& role) const {
    const ConnectionConfig config(QStringLiteral("localhost"), server.servicePorts());
    return role == "info" ? config.infoService() : config.controlService();
  }

  // A control connector acting for the user.
  std::unique_ptr<RemoteControlConnector> controlOf(const std::string& sid) const {
    return std::make_unique<RemoteControlConnector>(
        service("control"), MetadataFromSid::buildCallOptions(credentialsOf(sid)));
  }
  // The logged-in account of each role that may open the users tab, made on first use.
  std::map<UserRole, kestrova::testing::TestUser> managers;
  // Serves as the cache key for both maps: an entry here means that managers holds the matching
  // account too.
  std::map<UserRole, std::string> managerSids;
  // Creates the account and logs in on the first request for a role, then returns the stored
  // session. The returned reference stays valid while other roles are added, because inserting
  // into a std::map moves no existing element. Call it before reading managers[role], which would
  // otherwise insert a blank account.
  const std::string& managerSid(UserRole role) {
    if (!managerSids.count(role)) {
      managers[role] = server.createUser(userRoleNumber(role));
      managerSids[role] = server.loginSid(managers[role]);
    }
    return managerSids[role];
  }
  // Reads the role straight from the database, so a check does not depend on what the cubit or
  // connector reports. Text that is not a number becomes 0 through toInt(), which is the basic
  // role's number here, so ask only about accounts that exist.
  std::optional<UserRole> serverRoleOf(const std::string& email) const {
    return userRoleFromNumber(
        QString::fromStdString(server.sql("SELECT role FROM users WHERE email = '" + email + "'"))
            .toInt());
  }

  // Gives null while the cubit is in any other state. The pointer leads into the cubit's current
  // state, so fetch it again after every wait or call that may change the state, and copy whatever
  // has to last longer.
  const CCntrDsTableStateLoaded* loadedTable(const CCntrDsTableCubit& cubit) {
    return std::get_if<CCntrDsTableStateLoaded>(&cubit.state());
  }

 private Q_SLOTS:
  // Qt Test runs this first and skips the test functions if it fails, so they may use the server,
  // the library and the connectors without checking them again.
  void initTestCase() {
    QVERIFY(server.start());
    library = ContentLibrary::create(server);
    expertSid = server.loginSid(server.createUser(2));
    repo = std::make_unique<DataRepository>(credentialsOf(library.sid), service("info"));
    expertRepo = std::make_unique<DataRepository>(credentialsOf(expertSid), service("info"));
    control = std::make_unique<RemoteControlConnector>(
        service("control"), MetadataFromSid::buildCallOptions(credentialsOf(expertSid)));
  }

  // Column widths

  void columnWidths_data() {
    // The first list runs over rows and the inner one over columns: each number is the text length
    // of one cell.
    QTest::addColumn<QList<QList<int>>>("lengths");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("available");
    QTest::addColumn<QList<double>>("widths");
    // Weights 0.5, 0.3, 0.2 (each column's lengths all equal: median = mean).
    QTest::newRow("shared by typical length") << QList<QList<int>>{{5, 3, 2}, {5, 3, 2}} << 3
                                              << 1000.0 << QList<double>{35, 416.5, 289.9, 226.6};
    // The minimum wins over the available width: the result adds up to 335 although only 200 is
    // available.
    QTest::newRow("too narrow: every column the minimum")
        << QList<QList<int>>{{5, 3, 2}} << 3 << 200.0 << QList<double>{35, 100, 100, 100};
    // Without rows there is no length to weigh, so the two columns share evenly: 35 + 246 + 246 =
    // 527 of the 555 available.
    QTest::newRow("no rows: equal shares")
        << QList<QList<int>>{} << 2 << 555.0 << QList<double>{35, 246, 246};
    // All lengths are zero, so their sum cannot serve as a divisor; the result must equal that of
    // a table without rows.
    QTest::newRow("every cell empty: equal shares")
        << QList<QList<int>>{{0, 0}, {0, 0}} << 2 << 555.0 << QList<double>{35, 246, 246};
    // Column 0: lengths 1, 1, 10 → median 1, mean 4 → 2.5; column 1: 5, 5, 5 → 5.
    QTest::newRow("median and mean") << QList<QList<int>>{{1, 5}, {10, 5}, {1, 5}} << 2 << 555.0
                                     << QList<double>{35, 100 + 292 / 3.0, 100 + 584 / 3.0};
  }
  // Chains the two steps as a table view needs them: cell lengths become weights, and weights
  // become widths. The result has one entry more than there are columns, because a fixed 35 leads
  // the list. In the first row the weight 0.5 gives 100 + 0.5 × 633 = 416.5, so each column gets
  // its minimum of 100 plus its share of what remains.
  void columnWidths() {
    QFETCH(QList<QList<int>>, lengths);
    QFETCH(int, columns);
    QFETCH(double, available);
    QFETCH(QList<double>, widths);
    const QList<double> got =
        column_widths::colsWidth(column_widths::weights(lengths, columns), available);
    // Comparing the sizes first keeps widths[i] in range in the loop.
    QCOMPARE(got.size(), widths.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
      // The tolerance covers expected values written with one decimal as well as the thirds of the
      // last row.
      QVERIFY2(qAbs(got[i] - widths[i]) < 0.06,
               qPrintable(QStringLiteral("column %1: %2").arg(i).arg(got[i])));
    }
  }

  // The datasets table

  void tableOfADatasetHoldsItsImages() {
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrDsTableCubit cubit(*repo, status);
    // The cubit starts loading when it is built. The state can be Loaded before the rows have
    // arrived, so the wait asks for the four images too.
    QVERIFY(waitUntil([&] {
      const auto* l = loadedTable(cubit);
      return l && l->tableData.rowCount() == 4;
    }));
    const CCntrDsTableStateLoaded& loaded = *loadedTable(cubit);
    QStringList datasetNames;
    for (const auto& d : loaded.datasets) datasetNames << d->name();
    QCOMPARE(datasetNames, QStringList({"Alpha", "Bravo", "Empty"}));
    QCOMPARE(loaded.dataset->id(), library.alpha);
    // One load reports "updating" once and "updated" twice. Other tests wait for three entries as
    // the sign that the first load has settled.
    QCOMPARE(log.entries, QStringList({"updating", "updated", "updated"}));

    // Kept for rowsAreFilteredByTagFamilies, which runs later and fails its row count check if
    // this test has not run.
    alphaTable = loaded.tableData;
    QStringList titles;
    for (const DsTableHeader& h : alphaTable.headers()) titles << h.title;
    // The columns come in a fixed sequence: name, group, the image fields and then the tag
    // families. The first two titles are text keys, while the others are names from the content.
    QCOMPARE(titles, QStringList({"control_center.section.dataset_table.name",
                                  "control_center.section.dataset_table.group", "Age", "Patient",
                                  "Organ", "Stain"}));
    // Sorted by column 0 ascending, so row 0 is Beta.
    const QList<DsTableRow> rows = alphaTable.getRows(0, true);
    QStringList beta;
    for (const auto& cell : rows[0]) {
      // A cell without tags is plain text. Tag cells are written in brackets to tell the two kinds
      // apart in the comparison below.
      if (!cell.tags) {
        beta << cell.text;
        continue;
      }
      QStringList tags;
      for (const auto& t : *cell.tags) tags << t.name;
      beta << "[" + tags.join(',') + "]";
    }
    // Beta is in G1 and G2: the first group that holds it.
    QCOMPARE(beta, QStringList({"Beta", "G1", "40", "P1", "[Kidney]", "[HE]"}));
    // The second row by name is Gamma, whose group is G2.
    QCOMPARE(alphaTable.cellText(alphaTable.rowOrder(0, true, {}).at(1), 1), QStringLiteral("G2"));
  }

  void rowsAreFilteredByTagFamilies_data() {
    // Columns of these types work in QFETCH only because the types are declared as metatypes at
    // the top of the file.
    QTest::addColumn<TagFamilyFilters>("filters");
    QTest::addColumn<std::optional<int>>("sortColumn");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("expected");
    const ContentLibrary& l = library;
    // Names are compared by character code, so capitals come before small letters: Beta, Gamma,
    // alpha, delta.
    QTest::newRow("all, by name") << TagFamilyFilters{} << std::optional<int>(0) << true
                                  << QStringList{"Beta", "Gamma", "alpha", "delta"};
    QTest::newRow("all, by name descending") << TagFamilyFilters{} << std::optional<int>(0) << false
                                             << QStringList{"delta", "alpha", "Gamma", "Beta"};
    // The id -1 stands for "no tag of this family", and Gamma is the one image without a stain.
    QTest::newRow("no stain") << TagFamilyFilters{{l.stain, {-1}}} << std::optional<int>(0) << true
                              << QStringList{"Gamma"};
    // Several ids within one family are alternatives: Gamma matches through -1, Beta and delta
    // through HE.
    QTest::newRow("no stain or HE")
        << TagFamilyFilters{{l.stain, {-1, l.he}}} << std::optional<int>(0) << true
        << QStringList{"Beta", "Gamma", "delta"};
    // Different families must all match. Of Beta, Gamma and delta, Beta drops out because it has
    // the organ tag Kidney.
    QTest::newRow("no stain or HE, and no organ")
        << TagFamilyFilters{{l.stain, {-1, l.he}}, {l.organ, {-1}}} << std::optional<int>(0) << true
        << QStringList{"Gamma", "delta"};
    QTest::newRow("IHC and Kidney: none")
        << TagFamilyFilters{{l.stain, {l.ihc}}, {l.organ, {l.kidney}}} << std::optional<int>(0)
        << true << QStringList{};
    // Age: Beta "40", alpha "33", the others "": equal texts keep the server's order.
    QTest::newRow("by a field") << TagFamilyFilters{} << std::optional<int>(2) << true
                                << QStringList{"Gamma", "delta", "alpha", "Beta"};
    // Without a sort column the direction has no effect, and the filter alone decides which rows
    // remain.
    QTest::newRow("unsorted: the server's order")
        << TagFamilyFilters{{l.stain, {l.he}}} << std::optional<int>() << true
        << QStringList{"Beta", "delta"};
  }
  void rowsAreFilteredByTagFamilies() {
    QFETCH(TagFamilyFilters, filters);
    QFETCH(std::optional<int>, sortColumn);
    QFETCH(bool, ascending);
    QFETCH(QStringList, expected);
    // Guards against running this test alone, when the saved table would still be empty.
    QVERIFY(alphaTable.rowCount() == 4);
    QCOMPARE(names(alphaTable, alphaTable.rowOrder(sortColumn, ascending, filters)), expected);
  }

  // Selects two datasets in a row so that the first answer can arrive after the selection has
  // moved on. That answer must be dropped, not shown under the newer dataset's name.
  void aLateTableNeverFillsANewerSelection() {
    CCntrStatusCubit status;
    CCntrDsTableCubit cubit(*repo, status);
    QVERIFY(waitUntil([&] { return loadedTable(cubit) != nullptr; }));
    // Every table shown must be the selected dataset's.
    int mismatches = 0;
    // Checks every state as it is emitted, because a wrong table shown briefly and then replaced
    // would escape a check of the final state.
    connect(&cubit, &StateHolder::stateChanged, this, [&] {
      const auto* l = loadedTable(cubit);
      if (!l) return;
      for (const auto& [id, record] : l->tableData.records()) {
        if (record.image->datasetId() != l->dataset->id()) ++mismatches;
      }
    });
    // A copy of the list: each selection below may replace the state it comes from.
    const auto datasets = loadedTable(cubit)->datasets;
    // No wait stands between these two calls, so the event loop cannot deliver Alpha's table
    // before Bravo is selected.
    cubit.selectDataset(datasets[0]);  // Alpha: four images, a longer load
    cubit.selectDataset(datasets[1]);  // Bravo
    QVERIFY(waitUntil([&] {
      const auto* l = loadedTable(cubit);
      return l && l->dataset == datasets[1] && l->tableData.rowCount() == 2;
    }));
    // Leaves time for Alpha's late answer to arrive. Without this pause the test could end before
    // the case it is about has happened.
    QTest::qWait(300);
    QCOMPARE(loadedTable(cubit)->dataset, datasets[1]);
    QCOMPARE(loadedTable(cubit)->tableData.rowCount(), 2);
    QCOMPARE(mismatches, 0);

    cubit.selectDataset(datasets[2]);  // Empty: a table without rows
    // The dataset may change before its rows are in, and zero rows would look the same in both
    // moments, so the pause below comes before the count.
    QVERIFY(waitUntil([&] { return loadedTable(cubit)->dataset == datasets[2]; }));
    QTest::qWait(300);
    QCOMPARE(loadedTable(cubit)->tableData.rowCount(), 0);
  }

  // Needs a server of its own because the shared one already holds the library's datasets.
  void aServerWithoutDatasetsLoadsWithNothingSelected() {
    ServerHarness empty;
    QVERIFY(empty.start());
    const std::string sid = empty.loginSid(empty.createUser(2));
    DataRepository emptyRepo(credentialsOf(sid),
                             ConnectionConfig("localhost", empty.servicePorts()).infoService());
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrDsTableCubit cubit(emptyRepo, status);
    // Waits for the status entries rather than for rows, since no row will ever come.
    QVERIFY(waitUntil([&] { return log.entries.size() == 3; }));
    const auto* loaded = loadedTable(cubit);
    QVERIFY(loaded);
    QVERIFY(loaded->datasets.isEmpty());
    // With no dataset to select, the state is still Loaded and not an error, and its dataset
    // pointer is null. Code that reads a loaded state must check the pointer first.
    QVERIFY(!loaded->dataset);
    QCOMPARE(log.entries.last(), QStringLiteral("updated"));
    emptyRepo.close();
  }

  // Shows a dataset, removes it on the server behind the cubit's back and reloads. The holder must
  // end in its error state and not go on showing the old table.
  void aDatasetDeletedWhileShownFailsItsReload() {
    const kestrova::testing::ContentBuilder content(server);
    const int doomed = content.dataset("Doomed");
    content.images(doomed, QStringList{"gone"});
    // A separate repository, so the doomed dataset leaves no trace in the one the other tests
    // share.
    DataRepository ownRepo(credentialsOf(library.sid), service("info"));
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrDsTableCubit cubit(ownRepo, status);
    QVERIFY(waitUntil([&] { return loadedTable(cubit) && log.entries.size() == 3; }));
    records::DatasetPtr target;
    // Looked up by id, so the test does not depend on where the new dataset stands in the list.
    for (const auto& d : loadedTable(cubit)->datasets) {
      if (d->id() == doomed) target = d;
    }
    QVERIFY(target);
    cubit.selectDataset(target);
    QVERIFY(waitUntil([&] {
      return loadedTable(cubit)->dataset == target && loadedTable(cubit)->tableData.rowCount() == 1;
    }));
    // Gone with its grant, as the server removes a dataset; later tests count the grants.
    server.sql("DELETE FROM access_grants WHERE dataset_id = " + std::to_string(doomed));
    server.sql("DELETE FROM datasets WHERE id = " + std::to_string(doomed));
    cubit.reload();
    QVERIFY(
        waitUntil([&] { return std::holds_alternative<CCntrDsTableStateError>(cubit.state()); }));
    QCOMPARE(std::get<CCntrDsTableStateError>(cubit.state()).message,
             QStringLiteral("Load image fields error"));
    // The state holds the short message alone, while the status entry continues after it with
    // further detail. Hence the comparison by prefix.
    QVERIFY(log.entries.last().startsWith("error: Load image fields error "));
    ownRepo.close();
  }

  // Access grants

  void grantsAreListedMadeAndDeleted() {
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrDsAccessCubit access(*control, *expertRepo, status);
    // Gives -1 while the list is not loaded, so a wait for a count cannot mistake a load in
    // progress for an empty list.
    const auto grantCount = [&] {
      const auto* l = std::get_if<CCntrDsAccessStateLoaded>(&access.state());
      return l ? int(l->grants.size()) : -1;
    };
    // The library: free grants of Alpha, Bravo and Empty, a code grant of Coded.
    QVERIFY(waitUntil([&] { return grantCount() == 4; }));

    // The form is given the access cubit, which is how a grant made here appears in the list
    // without an explicit reload in this test.
    CCntrDsAccessNewCubit form(access, *control, *expertRepo, status);
    const auto loaded = [&] { return std::get_if<CCntrDsAccessNewStateLoaded>(&form.state()); };
    QVERIFY(waitUntil([&] { return loaded() != nullptr; }));
    QCOMPARE(loaded()->selectedDataset->id(), library.alpha);  // the repository's first
    QVERIFY(loaded()->timeLimited);
    QVERIFY(loaded()->restrictedScope);
    QCOMPARE(loaded()->expirationDate, CCntrDsAccessNewCubit::defaultExpirationDate());

    // Off and on again: the limit holds its proposed date, never "no end".
    form.updateExpirationDate(QDate::currentDate().addDays(20));
    form.updateTimeLimited(false);
    QVERIFY(!loaded()->expirationDate);
    form.updateTimeLimited(true);
    // Switching the limit off discards the date chosen above: it comes back as the default, not as
    // the day 20 days ahead.
    QCOMPARE(loaded()->expirationDate, CCntrDsAccessNewCubit::defaultExpirationDate());
    // A day in the past is taken as today.
    form.updateExpirationDate(QDate::currentDate().addDays(-3));
    QCOMPARE(loaded()->expirationDate, QDate::currentDate());
    // Does nothing here because a date is already set, so today stays in place instead of the day
    // 9 days ahead.
    form.updateExpirationDateIfNotSet(QDate::currentDate().addDays(9));
    QCOMPARE(loaded()->expirationDate, QDate::currentDate());

    // Warnings: Alpha is open to everyone already; a free grant always warns.
    const auto warning = form.checkGrantAccessWarning();
    // The restricted scope is still on, so this warning comes from Alpha's existing free grant and
    // not from the grant being prepared.
    QVERIFY(warning);
    QCOMPARE(warning->keyBefore,
             QStringLiteral("control_center.section.access_new.ds_has_free_grant_p1"));
    QCOMPARE(warning->datasetName, QStringLiteral("Alpha"));
    form.updateRestrictedScope(false);
    // With the scope off, the warning about making a free grant comes first, even though Alpha has
    // a free grant as well.
    QCOMPARE(form.checkGrantAccessWarning()->keyBefore,
             QStringLiteral("control_center.section.access_new.grant_free_warning_p1"));
    // Must be on again before Coded is selected. A free grant would warn for any dataset, and the
    // check for no warning would fail.
    form.updateRestrictedScope(true);
    // Taken from the same repository the form uses, which has its datasets by now because the form
    // is loaded. The result of find() is dereferenced at once, so the id must be present.
    const records::DatasetPtr coded = *expertRepo->keptAllDatasets()->find(library.coded);
    form.selectDataset(coded);
    QVERIFY(!form.checkGrantAccessWarning());

    // A comment longer than the server takes: the form says why, and nothing is made.
    form.updateComment(QString(10'001, QLatin1Char('c')));
    form.grantAccess();
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<CCntrDsAccessNewStateRequestFailed>(form.state()); }));
    const auto& failed = std::get<CCntrDsAccessNewStateRequestFailed>(form.state());
    QVERIFY(!failed.error.isEmpty());
    // Gives a reload of the access list time to happen, so that an unchanged count of 4 means
    // something.
    QTest::qWait(200);
    QCOMPARE(grantCount(), 4);

    // The form again, from where it was.
    CCntrDsAccessNewCubit again(access, *control, *expertRepo, status);
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<CCntrDsAccessNewStateLoaded>(again.state()); }));
    again.selectDataset(coded);
    // The text must come back from the server unchanged, markup and control character included.
    // The space after \x01 is needed: "c" is a hex digit, so without the space the escape would
    // take it in and name another character.
    again.updateComment("markup <b>and</b> \x01 control");
    again.updateWatermark(true);
    again.updateExpirationDate(QDate::currentDate().addDays(5));
    again.grantAccess();
    // Checked without a wait: the form has to leave its Loaded state within the call itself.
    QVERIFY(std::holds_alternative<CCntrDsAccessNewStateRequest>(again.state()));
    QVERIFY(waitUntil([&] {
      return std::holds_alternative<CCntrDsAccessNewStateRequestSuccess>(again.state());
    }));
    // A copy, since the grant's id is used further down.
    const records::AccessGrant grant =
        std::get<CCntrDsAccessNewStateRequestSuccess>(again.state()).grant;
    QCOMPARE(grant.dataset->id(), library.coded);
    QVERIFY(grant.hasCode);
    QVERIFY(grant.watermark);
    QCOMPARE(grant.comment, QStringLiteral("markup <b>and</b> \x01 control"));
    // The grant ends with the chosen local day.
    QVERIFY(grant.expirationDate);
    // Converted to local time before comparing, because the same moment can fall on another date
    // in a different time zone.
    QCOMPARE(grant.expirationDate->toLocalTime().date(), QDate::currentDate().addDays(5));
    QCOMPARE(grant.expirationDate->toLocalTime().time().hour(), 23);
    // The access tab reloads with it.
    QVERIFY(waitUntil([&] { return grantCount() == 5; }));

    // Removes the grant made above, which brings the list back to the library's 4.
    access.deleteAccessGrant(grant.id);
    QVERIFY(waitUntil([&] { return grantCount() == 4; }));

    // A refused delete: the tab and the status say so.
    log.entries.clear();
    // The same id a second time: the grant is gone, so the server has nothing to delete.
    access.deleteAccessGrant(grant.id);
    QVERIFY(
        waitUntil([&] { return std::holds_alternative<CCntrDsAccessStateError>(access.state()); }));
    QCOMPARE(std::get<CCntrDsAccessStateError>(access.state()).message,
             QStringLiteral("delete access grant error"));
    QVERIFY(log.entries.last().startsWith("error: delete access grant error"));
  }

  // The form starts with a time limit, so it has to be switched off explicitly. The grant must
  // then come back with no expiration date at all.
  void aGrantWithoutTimeLimitHasNoEnd() {
    CCntrStatusCubit status;
    CCntrDsAccessCubit access(*control, *expertRepo, status);
    CCntrDsAccessNewCubit form(access, *control, *expertRepo, status);
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<CCntrDsAccessNewStateLoaded>(form.state()); }));
    form.updateTimeLimited(false);
    form.grantAccess();
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<CCntrDsAccessNewStateRequestSuccess>(form.state()); }));
    const records::AccessGrant grant =
        std::get<CCntrDsAccessNewStateRequestSuccess>(form.state()).grant;
    QVERIFY(!grant.expirationDate);
    // Deleted directly through the connector, so the shared server is left with the grants it had
    // before.
    QVERIFY(runTask(control->deleteAccessGrant(grant.id)).success);
  }

  // Users

  // The options offered match what the server lets each role do: every role not offered is
  // refused, every role offered is made. One's own row offers nothing.
  void roleOptionsAreWhatTheServerAllows_data() {
    QTest::addColumn<UserRole>("loggedIn");
    QTest::addColumn<UserRole>("target");
    QTest::addColumn<bool>("ownRow");
    QTest::addColumn<QList<UserRole>>("offered");
    using R = UserRole;
    // What admins and developers may assign. The target's present role is part of the list too, so
    // the offered roles are not only the changes.
    const QList<R> lower{R::basic, R::advanced, R::expert};
    const QList<R> belowRoot{R::basic, R::advanced, R::expert, R::admin, R::developer};
    QTest::newRow("admin, basic") << R::admin << R::basic << false << lower;
    QTest::newRow("admin, expert") << R::admin << R::expert << false << lower;
    QTest::newRow("admin, another admin") << R::admin << R::admin << false << QList<R>{};
    QTest::newRow("admin, developer") << R::admin << R::developer << false << QList<R>{};
    QTest::newRow("admin, own row") << R::admin << R::admin << true << QList<R>{};
    QTest::newRow("developer, advanced") << R::developer << R::advanced << false << lower;
    QTest::newRow("developer, admin") << R::developer << R::admin << false << QList<R>{};
    QTest::newRow("developer, own row") << R::developer << R::developer << true << QList<R>{};
    QTest::newRow("root, basic") << R::root << R::basic << false << belowRoot;
    QTest::newRow("root, admin") << R::root << R::admin << false << belowRoot;
    QTest::newRow("root, developer") << R::root << R::developer << false << belowRoot;
    QTest::newRow("root, another root") << R::root << R::root << false << QList<R>{};
    QTest::newRow("root, own row") << R::root << R::root << true << QList<R>{};
    QTest::newRow("expert, basic") << R::expert << R::basic << false << QList<R>{};
    QTest::newRow("basic, basic") << R::basic << R::basic << false << QList<R>{};
  }
  // Compares roleOptions with the expected list, then tries the roles on the server. For the row
  // admin and basic, a change to advanced or expert must succeed and one to admin must be refused.
  // The own-row flag is not passed to roleOptions: two equal roles already give an empty list.
  void roleOptionsAreWhatTheServerAllows() {
    QFETCH(UserRole, loggedIn);
    QFETCH(UserRole, target);
    QFETCH(bool, ownRow);
    QFETCH(QList<UserRole>, offered);
    QCOMPARE(roleOptions(loggedIn, target), offered);

    const std::string sid = managerSid(loggedIn);
    QVERIFY(!sid.empty());
    auto connector = controlOf(sid);
    // A separate connector for undoing changes, so the undoing does not rest on the rights under
    // test.
    auto rootConnector = controlOf(managerSid(UserRole::root));
    // One's own row uses the logged-in account itself, which managerSid has stored just above.
    // Otherwise a fresh account with the target role is made.
    const std::string email =
        ownRow ? managers[loggedIn].email : server.createUser(userRoleNumber(target)).email;
    for (UserRole role : kUserRoles) {
      // Setting the role the account already has would change nothing, so it could not tell
      // permission from refusal.
      if (role == target) continue;
      // The server refuses either with a result saying so or with the call's status.
      bool changed = false;
      try {
        changed = runTask(connector->changeUserRole(QString::fromStdString(email), role)).success;
      } catch (const RpcError&) {
      }
      // Works in both directions: it fails when an offered role is refused and also when a role
      // not offered goes through.
      QVERIFY2(changed == offered.contains(role),
               qPrintable(QStringLiteral("to %1").arg(userRoleText(role))));
      if (changed) {
        QCOMPARE(serverRoleOf(email), role);
        // Puts the role back before the next attempt, so each one starts from the target role.
        QVERIFY(
            runTask(rootConnector->changeUserRole(QString::fromStdString(email), target)).success);
      }
      QCOMPARE(serverRoleOf(email), target);
    }
  }

  void usersAreFoundByEmailOrNameInAnyCase_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("empty keeps everyone")
        << "" << QStringList{"zoe@lab.test", "Ann@Lab.test", "bob@clinic.test"};
    QTest::newRow("e-mail, other case") << "LAB.T" << QStringList{"zoe@lab.test", "Ann@Lab.test"};
    QTest::newRow("name, other case") << "bRoWn" << QStringList{"bob@clinic.test"};
    // Ann matches by both name and e-mail, Bob only through the "an" inside Ivanov.
    QTest::newRow("name and e-mail both") << "an" << QStringList{"Ann@Lab.test", "bob@clinic.test"};
    QTest::newRow("nobody") << "nobody" << QStringList{};
  }
  void usersAreFoundByEmailOrNameInAnyCase() {
    QFETCH(QString, filter);
    QFETCH(QStringList, found);
    const UsersTable table({{"Zoe Zed", "zoe@lab.test", UserRole::admin, {}},
                            {"Ann Ash", "Ann@Lab.test", UserRole::basic, {}},
                            {"Bob Brown-Ivanov", "bob@clinic.test", UserRole::expert, {}}});
    QStringList got;
    // Without a sort column the rows keep the table's own order, so Zoe stays ahead of Ann.
    for (int row : table.rows(std::nullopt, true, filter)) got << table.users()[row].email;
    QCOMPARE(got, found);
  }

  void usersSortByTextOrRoleOrder_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("e-mail") << int(UsersTable::email) << true << QStringList{"a@t", "b@t", "c@t"};
    // The names descend as Zed, Max, Ann, which gives a@t, c@t, b@t.
    QTest::newRow("name, descending")
        << int(UsersTable::name) << false << QStringList{"a@t", "c@t", "b@t"};
    // By role order, not by the roles' names (which would put "advanced" before "basic").
    QTest::newRow("role") << int(UsersTable::role) << true << QStringList{"c@t", "b@t", "a@t"};
    QTest::newRow("role, descending")
        << int(UsersTable::role) << false << QStringList{"a@t", "b@t", "c@t"};
  }
  void usersSortByTextOrRoleOrder() {
    QFETCH(int, column);
    QFETCH(bool, ascending);
    QFETCH(QStringList, order);
    const UsersTable table({{"Zed", "a@t", UserRole::root, {}},
                            {"Ann", "b@t", UserRole::advanced, {}},
                            {"Max", "c@t", UserRole::basic, {}}});
    QStringList got;
    for (int row : table.rows(column, ascending)) got << table.users()[row].email;
    QCOMPARE(got, order);
  }

  // The holder lists the server's accounts with their names and roles, filters without losing
  // the table, and a role change lands on the server and shows after the reload.
  void usersAreListedFilteredAndRolesChanged() {
    const auto target = server.createUser(0, "Maria.Holder@kestrova.test");
    // A Cyrillic name, so that the filter below has to ignore case outside the Latin letters as
    // well.
    server.sql("UPDATE users SET fullname = 'Мария Держатель' WHERE email = '" + target.email +
               "'");
    auto connector = controlOf(managerSid(UserRole::admin));
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrUsersCubit cubit(*connector, status);
    const auto loaded = [&] { return std::get_if<CCntrUsersStateLoaded>(&cubit.state()); };
    // Dereferences loaded() unchecked, so call it only in the Loaded state. The wait after the
    // role change tests loaded() first for this reason.
    const auto userOf = [&](const QString& email) -> std::optional<User> {
      for (const User& u : loaded()->usersTable.users())
        if (u.email == email) return u;
      return std::nullopt;
    };
    QVERIFY(waitUntil([&] { return loaded() != nullptr; }));
    QCOMPARE(log.entries, QStringList({"updating", "updated"}));
    const QString email = QString::fromStdString(target.email);
    QCOMPARE(userOf(email), (User{"Мария Держатель", email, UserRole::basic, {}}));
    QVERIFY(userOf(QString::fromStdString(server.root().email)).has_value());

    // A copy to compare with: the filter must change only oneFilter and leave the users in place.
    // Rows are narrowed when rows() is asked for them.
    const UsersTable before = loaded()->usersTable;
    cubit.updateFilter("мария");
    QCOMPARE(loaded()->oneFilter, QString("мария"));
    QCOMPARE(loaded()->usersTable, before);
    const QList<int> rows = before.rows(std::nullopt, true, loaded()->oneFilter);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(before.users()[rows[0]].email, email);

    // The task's end does not mean that the list is fresh, so the wait below looks for the new
    // role in the reloaded table.
    runTask(cubit.changeUserRole(email, UserRole::expert));
    QVERIFY(waitUntil(
        [&] { return loaded() && userOf(email) && userOf(email)->role == UserRole::expert; }));
    QCOMPARE(serverRoleOf(target.email), UserRole::expert);
    QCOMPARE(log.entries.last(), QString("updated"));
  }

  // A change the server refuses (an admin making someone an admin) leaves the table as it was and
  // says why in the status bar; so does a change for an account that no longer exists.
  void aRefusedRoleChangeLeavesTheTable_data() {
    QTest::addColumn<bool>("deleted");
    QTest::newRow("beyond the admin's rights") << false;
    QTest::newRow("account deleted meanwhile") << true;
  }
  void aRefusedRoleChangeLeavesTheTable() {
    QFETCH(bool, deleted);
    const auto target = server.createUser(1);
    auto connector = controlOf(managerSid(UserRole::admin));
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrUsersCubit cubit(*connector, status);
    const auto loaded = [&] { return std::get_if<CCntrUsersStateLoaded>(&cubit.state()); };
    QVERIFY(waitUntil([&] { return loaded() != nullptr; }));
    // A copy of the whole state, since the comparison after the refused change needs the earlier
    // one.
    const CCntrUsersStateLoaded before = *loaded();
    // Deleted only after the list has loaded, so the cubit still shows the account when the change
    // is requested.
    if (deleted) server.sql("DELETE FROM users WHERE email = '" + target.email + "'");

    // Expert is a role an admin may give, so in the deleted case the refusal can come only from
    // the missing account.
    runTask(cubit.changeUserRole(QString::fromStdString(target.email),
                                 deleted ? UserRole::expert : UserRole::admin));
    QVERIFY(loaded());
    QCOMPARE(*loaded(), before);
    QVERIFY(log.entries.last().startsWith("error: change user role error"));
    if (!deleted) QCOMPARE(serverRoleOf(target.email), UserRole::advanced);
  }

  // Invites

  void requestContentIsReadDefensively_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("all members")
        << R"({"name":"<b>Ann</b>","affiliation":"Lab","contacts":"a@b","reason":"study"})" << true
        << "<b>Ann</b>"
        << "study";
    // A member of the wrong type reads as an empty string and does not spoil the rest: the content
    // still counts as parsed.
    QTest::newRow("a member not a string, one missing")
        << R"({"name":42,"affiliation":"Lab"})" << true << ""
        << "";
    QTest::newRow("not JSON") << "hello <i>there</i>" << false << ""
                              << "";
    QTest::newRow("JSON but no object") << R"(["name","Ann"])" << false << ""
                                        << "";
    // The closing brace is missing. Nothing is salvaged, so the name stays empty although it is
    // complete in the text.
    QTest::newRow("cut short") << R"({"name":"Ann")" << false << ""
                               << "";
    QTest::newRow("empty") << "" << false << ""
                           << "";
  }
  void requestContentIsReadDefensively() {
    QFETCH(QString, content);
    QFETCH(bool, parsed);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const InviteRequestContent got = InviteRequestContent::parse(content);
    QCOMPARE(got.parsed, parsed);
    QCOMPARE(got.name, name);
    QCOMPARE(got.reason, reason);
    // The original text is kept in every case, so content that could not be parsed can still be
    // shown.
    QCOMPARE(got.raw, content);
  }

  void theNumberOfUsesStaysWithinItsRange_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("result");
    QTest::newRow("-1 at 1") << 1 << -1 << "" << 1;
    QTest::newRow("+1 at 50") << 50 << 1 << "" << 50;
    QTest::newRow("+1 at 7") << 7 << 1 << "" << 8;
    QTest::newRow("typed 7") << 1 << 0 << "7" << 7;
    QTest::newRow("typed abc") << 3 << 0 << "abc" << 3;
    // A whole number outside the range moves to the nearest limit, so 0 becomes 1 and 99 becomes
    // 50. Text that is no whole number, such as "abc" or "7.5", leaves the old value.
    QTest::newRow("typed 0") << 3 << 0 << "0" << 1;
    QTest::newRow("typed 99") << 3 << 0 << "99" << 50;
    QTest::newRow("typed 7.5") << 3 << 0 << "7.5" << 3;
    QTest::newRow("typed 1001") << 3 << 0 << "1001" << 50;
  }
  void theNumberOfUsesStaysWithinItsRange() {
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(QString, typed);
    QFETCH(int, result);
    auto connector = controlOf(managerSid(UserRole::admin));
    CCntrStatusCubit status;
    CCntrInvitesCubit invites(*connector, status);
    CCntrInvitesNewCubit form(*connector, invites);
    const auto filling = [&] { return std::get_if<CCntrInvitesNewStateFilling>(&form.state()); };
    QVERIFY(filling());
    QCOMPARE(filling()->nUse, 1);
    form.setNumUse(start);
    // A delta of 0 and an empty typed text mean that the step is left out, so each data row
    // exercises one way of changing the number.
    if (delta != 0) form.updateNumUse(delta);
    if (!typed.isEmpty()) form.submitNumUse(typed);
    QCOMPARE(filling()->nUse, result);
    // The list's load ends before its connector goes.
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<CCntrInvitesStateLoaded>(invites.state()); }));
  }

  // Issued directly, approved, rejected: each lands on the server and shows in the list, the
  // used count is total − left, and a decision on a request that no longer waits fails with the
  // server's message.
  void invitesAreIssuedApprovedAndRejected() {
    // Declared before the cubits that hold a reference to it, so it is destroyed after them.
    auto connector = controlOf(managerSid(UserRole::admin));
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrInvitesCubit invites(*connector, status);
    const auto loaded = [&] { return std::get_if<CCntrInvitesStateLoaded>(&invites.state()); };
    // Returns a copy, which stays usable after the list reloads, and gives nothing when the list
    // is not loaded or has no such request.
    const auto recordOf = [&](int id) -> std::optional<records::InviteRecord> {
      if (!loaded()) return std::nullopt;
      for (const auto& r : loaded()->records)
        if (r.request.id == id) return r;
      return std::nullopt;
    };
    QVERIFY(waitUntil([&] { return loaded() != nullptr; }));
    // Later counts are relative to this one, so invites already on the server do not matter.
    const qsizetype before = loaded()->records.size();

    CCntrInvitesNewCubit form(*connector, invites);
    form.setNumUse(3);
    form.updateComment("for the <b>lab</b>");
    // The form has reached its final state when the task ends, so it is read without a wait. The
    // list catches up later.
    runTask(form.backdoorInvite());
    const auto* success = std::get_if<CCntrInvitesNewStateRequestSuccess>(&form.state());
    QVERIFY(success);
    // Copied out of the form's state, because the id is needed for the rest of the test.
    const records::InviteRecord made = success->record;
    QVERIFY(made.request.isSystem);
    QVERIFY(made.decision && made.decision->approved);
    QCOMPARE(made.decision->usesTotal, 3);
    QCOMPARE(made.decision->comment, QString("for the <b>lab</b>"));
    QVERIFY(waitUntil([&] { return recordOf(made.request.id).has_value(); }));
    QCOMPARE(loaded()->records.size(), before + 1);

    // One sign-up spends a use: 1 of 3 used.
    server.sql("UPDATE invite_decisions SET use_left = 2 WHERE request_id = " +
               std::to_string(made.request.id));
    invites.reload();
    QVERIFY(waitUntil([&] {
      const auto r = recordOf(made.request.id);
      return r && r->decision->usesLeft == 2;
    }));
    // Total minus left: 3 − 2 = 1.
    QCOMPARE(invitationUsesSpent(*recordOf(made.request.id)->decision), 1);

    // The requests are made with the server's own command, as this client side only decides on
    // them.
    for (const char* person : {"Approved Person", "Rejected Person"}) {
      const auto wish = server.runCommand({"invite-request", "--name", person, "--affiliation",
                                           "Lab", "--contacts", "a@b", "--reason", "research"});
      QVERIFY2(wish.exitCode == 0, qPrintable(wish.err));
    }
    invites.reload();
    // The invite issued above and the two requests: before + 3.
    QVERIFY(waitUntil([&] { return loaded() && loaded()->records.size() == before + 3; }));
    int approveId = 0, rejectId = 0;
    for (const auto& r : loaded()->records) {
      const InviteRequestContent content = InviteRequestContent::parse(r.request.content);
      if (content.name == "Approved Person") approveId = r.request.id;
      if (content.name == "Rejected Person") rejectId = r.request.id;
      // Issued invites are left out, since the reason belongs to the requests made above.
      if (content.parsed && !r.request.isSystem) QCOMPARE(content.reason, QString("research"));
    }
    // The ids start at 0, which means not found. The calls below need both.
    QVERIFY(approveId && rejectId);
    QVERIFY(!recordOf(approveId)->decision);

    runTask(invites.approveInviteRequest(approveId, ""));
    QVERIFY(waitUntil([&] {
      const auto r = recordOf(approveId);
      return r && r->decision;
    }));
    QVERIFY(recordOf(approveId)->decision->approved);
    // Approving produces the invitation code; the request had no decision at all until then.
    QVERIFY(!recordOf(approveId)->decision->code.isEmpty());
    QVERIFY(recordOf(approveId)->decision->comment.isEmpty());

    runTask(invites.rejectInviteRequest(rejectId, "not now"));
    QVERIFY(waitUntil([&] {
      const auto r = recordOf(rejectId);
      return r && r->decision;
    }));
    QVERIFY(!recordOf(rejectId)->decision->approved);
    QCOMPARE(recordOf(rejectId)->decision->comment, QString("not now"));
    QCOMPARE(log.entries.last(), QString("updated"));

    // Decided already: the server refuses, the tab says why.
    runTask(invites.rejectInviteRequest(approveId, "again"));
    // The error state takes the place of the loaded list, so loaded() gives null from here on.
    QVERIFY(std::holds_alternative<CCntrInvitesStateError>(invites.state()));
    QVERIFY(std::get<CCntrInvitesStateError>(invites.state())
                .message.startsWith("CCntrInvitesCubit. Reject invite error: "));
    QVERIFY(log.entries.last().startsWith("error: CCntrInvitesCubit. Reject invite error: "));
  }
};

// Starts the tests with a QCoreApplication: no display is needed, but there is an event loop for
// the waits and signals.
QTEST_GUILESS_MAIN(TestControlCenterHolders)
#include "tst_control_center_holders.moc"
