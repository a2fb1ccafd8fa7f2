// The control center's holders and table data against the real kestrova-server: the datasets
// table with its filters and sorting, the access grants and the new-grant form, and the column
// width estimation they share.

#include "../data_repo/content_library.h"

#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/ccntr_status_cubit.h"
#include "features/control_center/column_widths.h"
#include "features/control_center/ds_access_cubit.h"
#include "features/control_center/ds_table_cubit.h"
#include "test_support.h"

#include <QTest>

using data_repo_testing::ContentLibrary;
using kestrova::testing::ServerHarness;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(TagFamilyFilters)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

AuthCredentials credentialsOf(const std::string& sid) {
  AuthCredentials credentials;
  credentials.sid = QString::fromStdString(sid);
  return credentials;
}

QStringList names(const DsTable& table, const QList<int>& order) {
  QStringList out;
  for (int i : order) out << table.cellText(i, 0);
  return out;
}

// The status reports in order: "updating", "updated", "error: …".
struct StatusLog {
  QStringList entries;
  explicit StatusLog(CCntrStatusCubit& status) {
    QObject::connect(&status, &StateHolder::stateChanged, [this, &status] {
      std::visit(
          [this](const auto& s) {
            using S = std::decay_t<decltype(s)>;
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

class TestControlCenterHolders : public QObject {
  Q_OBJECT

  ServerHarness server;
  ContentLibrary library;
  std::string expertSid;
  std::unique_ptr<DataRepository> repo;        // a basic user's
  std::unique_ptr<DataRepository> expertRepo;  // reaches every dataset
  std::unique_ptr<RemoteControlConnector> control;
  DsTable alphaTable;

  ServiceConnectionConfig service(const QString& role) const {
    const ConnectionConfig config(QStringLiteral("localhost"), server.servicePorts());
    return role == "info" ? config.infoService() : config.controlService();
  }

  const CCntrDsTableStateLoaded* loadedTable(const CCntrDsTableCubit& cubit) {
    return std::get_if<CCntrDsTableStateLoaded>(&cubit.state());
  }

 private Q_SLOTS:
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
    QTest::addColumn<QList<QList<int>>>("lengths");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("available");
    QTest::addColumn<QList<double>>("widths");
    // Weights 0.5, 0.3, 0.2 (each column's lengths all equal: median = mean).
    QTest::newRow("shared by typical length") << QList<QList<int>>{{5, 3, 2}, {5, 3, 2}} << 3
                                              << 1000.0 << QList<double>{35, 416.5, 289.9, 226.6};
    QTest::newRow("too narrow: every column the minimum")
        << QList<QList<int>>{{5, 3, 2}} << 3 << 200.0 << QList<double>{35, 100, 100, 100};
    QTest::newRow("no rows: equal shares")
        << QList<QList<int>>{} << 2 << 555.0 << QList<double>{35, 246, 246};
    QTest::newRow("every cell empty: equal shares")
        << QList<QList<int>>{{0, 0}, {0, 0}} << 2 << 555.0 << QList<double>{35, 246, 246};
    // Column 0: lengths 1, 1, 10 → median 1, mean 4 → 2.5; column 1: 5, 5, 5 → 5.
    QTest::newRow("median and mean") << QList<QList<int>>{{1, 5}, {10, 5}, {1, 5}} << 2 << 555.0
                                     << QList<double>{35, 100 + 292 / 3.0, 100 + 584 / 3.0};
  }
  void columnWidths() {
    QFETCH(QList<QList<int>>, lengths);
    QFETCH(int, columns);
    QFETCH(double, available);
    QFETCH(QList<double>, widths);
    const QList<double> got =
        column_widths::colsWidth(column_widths::weights(lengths, columns), available);
    QCOMPARE(got.size(), widths.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
      QVERIFY2(qAbs(got[i] - widths[i]) < 0.06,
               qPrintable(QStringLiteral("column %1: %2").arg(i).arg(got[i])));
    }
  }

  // The datasets table

  void tableOfADatasetHoldsItsImages() {
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrDsTableCubit cubit(*repo, status);
    QVERIFY(waitUntil([&] {
      const auto* l = loadedTable(cubit);
      return l && l->tableData.rowCount() == 4;
    }));
    const CCntrDsTableStateLoaded& loaded = *loadedTable(cubit);
    QStringList datasetNames;
    for (const auto& d : loaded.datasets) datasetNames << d->name();
    QCOMPARE(datasetNames, QStringList({"Alpha", "Bravo", "Empty"}));
    QCOMPARE(loaded.dataset->id(), library.alpha);
    QCOMPARE(log.entries, QStringList({"updating", "updated", "updated"}));

    alphaTable = loaded.tableData;
    QStringList titles;
    for (const DsTableHeader& h : alphaTable.headers()) titles << h.title;
    QCOMPARE(titles, QStringList({"control_center.section.dataset_table.name",
                                  "control_center.section.dataset_table.group", "Age", "Patient",
                                  "Organ", "Stain"}));
    const QList<DsTableRow> rows = alphaTable.getRows(0, true);
    QStringList beta;
    for (const auto& cell : rows[0]) {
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
    QCOMPARE(alphaTable.cellText(alphaTable.rowOrder(0, true, {}).at(1), 1), QStringLiteral("G2"));
  }

  void rowsAreFilteredByTagFamilies_data() {
    QTest::addColumn<TagFamilyFilters>("filters");
    QTest::addColumn<std::optional<int>>("sortColumn");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("expected");
    const ContentLibrary& l = library;
    QTest::newRow("all, by name") << TagFamilyFilters{} << std::optional<int>(0) << true
                                  << QStringList{"Beta", "Gamma", "alpha", "delta"};
    QTest::newRow("all, by name descending") << TagFamilyFilters{} << std::optional<int>(0) << false
                                             << QStringList{"delta", "alpha", "Gamma", "Beta"};
    QTest::newRow("no stain") << TagFamilyFilters{{l.stain, {-1}}} << std::optional<int>(0) << true
                              << QStringList{"Gamma"};
    QTest::newRow("no stain or HE")
        << TagFamilyFilters{{l.stain, {-1, l.he}}} << std::optional<int>(0) << true
        << QStringList{"Beta", "Gamma", "delta"};
    QTest::newRow("no stain or HE, and no organ")
        << TagFamilyFilters{{l.stain, {-1, l.he}}, {l.organ, {-1}}} << std::optional<int>(0) << true
        << QStringList{"Gamma", "delta"};
    QTest::newRow("IHC and Kidney: none")
        << TagFamilyFilters{{l.stain, {l.ihc}}, {l.organ, {l.kidney}}} << std::optional<int>(0)
        << true << QStringList{};
    // Age: Beta "40", alpha "33", the others "": equal texts keep the server's order.
    QTest::newRow("by a field") << TagFamilyFilters{} << std::optional<int>(2) << true
                                << QStringList{"Gamma", "delta", "alpha", "Beta"};
    QTest::newRow("unsorted: the server's order")
        << TagFamilyFilters{{l.stain, {l.he}}} << std::optional<int>() << true
        << QStringList{"Beta", "delta"};
  }
  void rowsAreFilteredByTagFamilies() {
    QFETCH(TagFamilyFilters, filters);
    QFETCH(std::optional<int>, sortColumn);
    QFETCH(bool, ascending);
    QFETCH(QStringList, expected);
    QVERIFY(alphaTable.rowCount() == 4);
    QCOMPARE(names(alphaTable, alphaTable.rowOrder(sortColumn, ascending, filters)), expected);
  }

  void aLateTableNeverFillsANewerSelection() {
    CCntrStatusCubit status;
    CCntrDsTableCubit cubit(*repo, status);
    QVERIFY(waitUntil([&] { return loadedTable(cubit) != nullptr; }));
    // Every table shown must be the selected dataset's.
    int mismatches = 0;
    connect(&cubit, &StateHolder::stateChanged, this, [&] {
      const auto* l = loadedTable(cubit);
      if (!l) return;
      for (const auto& [id, record] : l->tableData.records()) {
        if (record.image->datasetId() != l->dataset->id()) ++mismatches;
      }
    });
    const auto datasets = loadedTable(cubit)->datasets;
    cubit.selectDataset(datasets[0]);  // Alpha: four images, a longer load
    cubit.selectDataset(datasets[1]);  // Bravo
    QVERIFY(waitUntil([&] {
      const auto* l = loadedTable(cubit);
      return l && l->dataset == datasets[1] && l->tableData.rowCount() == 2;
    }));
    QTest::qWait(300);
    QCOMPARE(loadedTable(cubit)->dataset, datasets[1]);
    QCOMPARE(loadedTable(cubit)->tableData.rowCount(), 2);
    QCOMPARE(mismatches, 0);

    cubit.selectDataset(datasets[2]);  // Empty: a table without rows
    QVERIFY(waitUntil([&] { return loadedTable(cubit)->dataset == datasets[2]; }));
    QTest::qWait(300);
    QCOMPARE(loadedTable(cubit)->tableData.rowCount(), 0);
  }

  void aServerWithoutDatasetsLoadsWithNothingSelected() {
    ServerHarness empty;
    QVERIFY(empty.start());
    const std::string sid = empty.loginSid(empty.createUser(2));
    DataRepository emptyRepo(credentialsOf(sid),
                             ConnectionConfig("localhost", empty.servicePorts()).infoService());
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrDsTableCubit cubit(emptyRepo, status);
    QVERIFY(waitUntil([&] { return log.entries.size() == 3; }));
    const auto* loaded = loadedTable(cubit);
    QVERIFY(loaded);
    QVERIFY(loaded->datasets.isEmpty());
    QVERIFY(!loaded->dataset);
    QCOMPARE(log.entries.last(), QStringLiteral("updated"));
    emptyRepo.close();
  }

  void aDatasetDeletedWhileShownFailsItsReload() {
    const kestrova::testing::ContentBuilder content(server);
    const int doomed = content.dataset("Doomed");
    content.images(doomed, QStringList{"gone"});
    DataRepository ownRepo(credentialsOf(library.sid), service("info"));
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrDsTableCubit cubit(ownRepo, status);
    QVERIFY(waitUntil([&] { return loadedTable(cubit) && log.entries.size() == 3; }));
    records::DatasetPtr target;
    for (const auto& d : loadedTable(cubit)->datasets) {
      if (d->id() == doomed) target = d;
    }
    QVERIFY(target);
    cubit.selectDataset(target);
    QVERIFY(waitUntil([&] {
      return loadedTable(cubit)->dataset == target && loadedTable(cubit)->tableData.rowCount() == 1;
    }));
    server.sql("DELETE FROM datasets WHERE id = " + std::to_string(doomed));
    // Its grant goes with it, as it would with the server's own deletion; the cases below count
    // the library's grants.
    server.sql("DELETE FROM access_grants WHERE dataset_id = " + std::to_string(doomed));
    cubit.reload();
    QVERIFY(
        waitUntil([&] { return std::holds_alternative<CCntrDsTableStateError>(cubit.state()); }));
    QCOMPARE(std::get<CCntrDsTableStateError>(cubit.state()).message,
             QStringLiteral("Load image fields error"));
    QVERIFY(log.entries.last().startsWith("error: Load image fields error "));
    ownRepo.close();
  }

  // Access grants

  void grantsAreListedMadeAndDeleted() {
    CCntrStatusCubit status;
    StatusLog log(status);
    CCntrDsAccessCubit access(*control, *expertRepo, status);
    const auto grantCount = [&] {
      const auto* l = std::get_if<CCntrDsAccessStateLoaded>(&access.state());
      return l ? int(l->grants.size()) : -1;
    };
    // The library: free grants of Alpha, Bravo and Empty, a code grant of Coded.
    QVERIFY(waitUntil([&] { return grantCount() == 4; }));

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
    QCOMPARE(loaded()->expirationDate, CCntrDsAccessNewCubit::defaultExpirationDate());
    // A day in the past is taken as today.
    form.updateExpirationDate(QDate::currentDate().addDays(-3));
    QCOMPARE(loaded()->expirationDate, QDate::currentDate());
    form.updateExpirationDateIfNotSet(QDate::currentDate().addDays(9));
    QCOMPARE(loaded()->expirationDate, QDate::currentDate());

    // Warnings: Alpha is open to everyone already; a free grant always warns.
    const auto warning = form.checkGrantAccessWarning();
    QVERIFY(warning);
    QCOMPARE(warning->keyBefore,
             QStringLiteral("control_center.section.access_new.ds_has_free_grant_p1"));
    QCOMPARE(warning->datasetName, QStringLiteral("Alpha"));
    form.updateRestrictedScope(false);
    QCOMPARE(form.checkGrantAccessWarning()->keyBefore,
             QStringLiteral("control_center.section.access_new.grant_free_warning_p1"));
    form.updateRestrictedScope(true);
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
    QTest::qWait(200);
    QCOMPARE(grantCount(), 4);

    // The form again, from where it was.
    CCntrDsAccessNewCubit again(access, *control, *expertRepo, status);
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<CCntrDsAccessNewStateLoaded>(again.state()); }));
    again.selectDataset(coded);
    again.updateComment("markup <b>and</b> \x01 control");
    again.updateWatermark(true);
    again.updateExpirationDate(QDate::currentDate().addDays(5));
    again.grantAccess();
    QVERIFY(std::holds_alternative<CCntrDsAccessNewStateRequest>(again.state()));
    QVERIFY(waitUntil([&] {
      return std::holds_alternative<CCntrDsAccessNewStateRequestSuccess>(again.state());
    }));
    const records::AccessGrant grant =
        std::get<CCntrDsAccessNewStateRequestSuccess>(again.state()).grant;
    QCOMPARE(grant.dataset->id(), library.coded);
    QVERIFY(grant.hasCode);
    QVERIFY(grant.watermark);
    QCOMPARE(grant.comment, QStringLiteral("markup <b>and</b> \x01 control"));
    // The grant ends with the chosen local day.
    QVERIFY(grant.expirationDate);
    QCOMPARE(grant.expirationDate->toLocalTime().date(), QDate::currentDate().addDays(5));
    QCOMPARE(grant.expirationDate->toLocalTime().time().hour(), 23);
    // The access tab reloads with it.
    QVERIFY(waitUntil([&] { return grantCount() == 5; }));

    access.deleteAccessGrant(grant.id);
    QVERIFY(waitUntil([&] { return grantCount() == 4; }));

    // A refused delete: the tab and the status say so.
    log.entries.clear();
    access.deleteAccessGrant(grant.id);
    QVERIFY(
        waitUntil([&] { return std::holds_alternative<CCntrDsAccessStateError>(access.state()); }));
    QCOMPARE(std::get<CCntrDsAccessStateError>(access.state()).message,
             QStringLiteral("delete access grant error"));
    QVERIFY(log.entries.last().startsWith("error: delete access grant error"));
  }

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
    QVERIFY(runTask(control->deleteAccessGrant(grant.id)).success);
  }
};

QTEST_GUILESS_MAIN(TestControlCenterHolders)
#include "tst_control_center_holders.moc"
