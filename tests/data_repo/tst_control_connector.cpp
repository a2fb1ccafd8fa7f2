// The control connector against the real kestrova-server: every change is made through the
// connector and looked at through the information service, so a request that reached the wrong
// method, item or dataset shows as a wrong difference in the server's content.

#include "content_library.h"

#include "core/async/errors.h"
#include "core/data_repo/remote_control_connector.h"
#include "core/data_repo/remote_info_connector.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;
using data_repo_testing::ContentLibrary;
using kestrova::testing::CommandResult;
using kestrova::testing::ServerHarness;
using kestrova::testing::TestUser;
using records::ModifyingResult;
using testing_support::runTask;

namespace {

// The longest of these is 3 s, well under the 10 s that aServerThatIsNotThereFailsTheOperation
// hands to runTask.
const RemoteControlConnector::Limits kShort{1000ms, 3000ms, 3000ms};

// Does for any session what ContentLibrary::callOptions() does for the basic user's. The expert
// and admin connectors are built alike except for these options, so the session id alone decides
// which calls the server grants.
CallOptions sidOptions(const std::string& sid) {
  AuthCredentials credentials;
  credentials.sid = QString::fromStdString(sid);
  return MetadataFromSid::buildCallOptions(credentials);
}

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

// Runs two tasks one after the other: the first opens the stream, the second drains it into a
// list. The task is taken by value and moved on, so a caller passes the connector's call directly.
template <typename T>
QList<T> collect(RemoteInfoConnector& connector, QCoro::Task<RemoteInfoConnector::Stream<T>> open) {
  return runTask(collectStream(&connector, runTask(std::move(open))));
}

// The content of one dataset as the information service shows it, one line per item, prefixed
// with the dataset's name: what a change is checked against.
QStringList snapshot(RemoteInfoConnector& info, int datasetId) {
  // Reads through the connector and not through dataset records, because a record keeps what it
  // has loaded and would show the content from before a change.
  const ::Dataset dataset = runTask(info.getDataset(datasetId));
  // The prefix keeps equal lines of the two datasets apart, so a change that lands in Bravo
  // instead of Alpha cannot pass for the expected one.
  const QString ds = text(dataset.name()) + QLatin1Char(' ');
  QStringList lines;
  // An empty description still gives a line, which then ends in the space: "Bravo short ". The
  // expected removals of the two description rows are written with that trailing space.
  lines << ds + "short " + text(dataset.descriptionshort());
  lines << ds + "detailed " + text(dataset.description());
  // The lines carry ids as well as names, so a rename shows as one line gone and one line new with
  // the same id, while a delete followed by a create would show another id.
  const ::DatasetAttributes attributes = runTask(info.getAttributes(datasetId));
  for (const auto& f : attributes.fields())
    lines << ds + QStringLiteral("field %1 %2").arg(f.id()).arg(text(f.name()));
  for (const auto& f : attributes.tagfamilies())
    lines << ds + QStringLiteral("family %1 %2").arg(f.id()).arg(text(f.name()));
  for (const auto& t : attributes.tags()) {
    // The family's id stands between the tag's id and its name, so a tag made in the wrong family
    // gives a line that the expected pattern does not match.
    lines << ds + QStringLiteral("tag %1 %2 %3").arg(t.id()).arg(t.familyid()).arg(text(t.name()));
  }
  for (const auto& it : attributes.imagetags()) {
    // One line for each pair of image and tag: taking one tag off an image removes a single line
    // and leaves the image's other tags untouched in the comparison.
    for (int tag : it.tagids())
      lines << ds + QStringLiteral("imagetag %1 %2").arg(it.imageid()).arg(tag);
  }
  const ::DatasetStructure structure = runTask(info.getDatasetStructure(datasetId));
  for (const auto& g : structure.groups()) {
    // The members share the group's line, in the order the server sends them. Adding or removing
    // an image therefore replaces the whole line: "G1 [2,1]" goes and "G1 [2,1,4]" comes, if
    // alpha, Beta and delta have the ids 2, 1 and 4.
    QStringList members;
    for (int id : g.imgids()) members << QString::number(id);
    lines << ds + QStringLiteral("group %1 %2 [%3]")
                      .arg(g.id())
                      .arg(text(g.name()), members.join(','));
  }
  for (const auto& values : collect(info, info.getImageFieldsValuesStream(datasetId))) {
    for (const auto& v : values.fields()) {
      // An empty value counts as no value. An image that has nothing in a field must not add a
      // line, or the expected differences would have to list it.
      if (v.value().empty()) continue;
      lines << ds + QStringLiteral("value %1 %2 %3")
                        .arg(values.imageid())
                        .arg(v.fieldid())
                        .arg(text(v.value()));
    }
  }
  return lines;
}

// One change and what it must do to the two datasets' content: exactly the removed lines go, and
// exactly one new line matches each added pattern.
struct Change {
  // Takes the connector as an argument, so the table holds only what to call and the test decides
  // whose session calls it. Nothing is sent until the returned task is run.
  std::function<QCoro::Task<ModifyingResult>(RemoteControlConnector&)> run;
  // False stands for a change the server refuses by answering, with a message. Calls that fail
  // with an exception do not fit in this table and are tested on their own.
  bool success = true;
  // Whole literal lines, in any order: both sides are sorted before they are compared.
  QStringList removed;
  QStringList added;  // regular expressions, each matched by exactly one new line
};

}  // namespace

// One server, with one library, serves all tests, and Qt Test runs them in the order they are
// declared. The change rows rewrite Alpha and Bravo for good; the tests after them need only that
// Bravo still exists, besides the grants, users and invites they make. Connectors and repositories
// are declared after the server and so are destroyed before it.
class TestControlConnector : public QObject {
  Q_OBJECT

  ServerHarness server;
  // The ids as they were at creation. Changes do not update them: after the "deleteField" row,
  // patient still holds the id of a field that is gone.
  ContentLibrary library;
  std::string expertSid;
  std::string adminSid;
  std::unique_ptr<RemoteInfoConnector> info;
  std::unique_ptr<RemoteControlConnector> expert;
  std::unique_ptr<RemoteControlConnector> admin;
  QHash<QString, Change> changes;

  ServiceConnectionConfig controlService() const {
    return ConnectionConfig(QStringLiteral("localhost"), server.servicePorts()).controlService();
  }

  // Makes a new repository with the expert's session on each call and returns its datasets. The
  // grant calls need such a map to turn the dataset id of a grant into a record.
  std::shared_ptr<DatasetMap> datasets() {
    // The grants' datasets are resolved through the records the repository makes.
    auto repo = std::make_shared<DataRepository>(
        AuthCredentials{},
        std::make_unique<RemoteInfoConnector>(library.infoService(server), sidOptions(expertSid)),
        StreamToFutureMapperTimings{});
    // Keeps the repository alive until the test object is destroyed. The records in the returned
    // map belong to its session, and loads through them fail once the repository is gone.
    m_repos.append(repo);
    return runTask(repo->allDatasets(true));
  }
  QList<std::shared_ptr<DataRepository>> m_repos;

  // Covers both datasets whichever one a change is aimed at, so a side effect on the other one
  // counts as an unexpected line.
  QStringList content() { return snapshot(*info, library.alpha) + snapshot(*info, library.bravo); }

  // Needs a filled library, since the ids are written into the lambdas and the expected lines
  // here. Each lambda that uses l holds its own copy of the library, because a by-value capture of
  // a reference copies the object behind it.
  void defineChanges() {
    const ContentLibrary& l = library;
    // On a const map, operator[] returns 0 for a name that is missing and inserts nothing.
    const int beta = l.image["Beta"], alpha = l.image["alpha"], gamma = l.image["Gamma"],
              delta = l.image["delta"], one = l.image["one"];
    const auto line = [](const QString& rest) { return rest; };
    // Used twice: "updImageField" writes it and "deleteField" expects the very same value to
    // vanish with the field. The length shows that a long text arrives whole, as the pattern
    // x{10000} accepts no shorter one.
    const QString tenThousand(10'000, QLatin1Char('x'));
    // The entries build on one another, though the hash itself has no order. "deleteTagFamily"
    // expects the name PAS from "renameTag", Gamma's tag from "addTagToImage", and no line for
    // delta, whose HE "removeTagFromImage" took. G1 goes from [alpha,Beta] to [alpha,Beta,delta]
    // and then to [Beta,delta]. Changing one entry, or its place in the row list, means following
    // its items through the later ones.
    changes = {
        {"updShortDescription",
         {[=](auto& c) { return c.updShortDescription(l.bravo, "short <b>text</b>"); },
          true,
          {line("Bravo short ")},
          {"^Bravo short short <b>text</b>$"}}},
        {"updDetailedDescription",
         {[=](auto& c) { return c.updDetailedDescription(l.alpha, "long\ntext"); },
          true,
          {line("Alpha detailed ")},
          {"^Alpha detailed long\ntext$"}}},
        {"newField",
         {[=](auto& c) { return c.newField(l.bravo); }, true, {}, {"^Bravo field \\d+ \\S.*$"}}},
        {"renameField",
         {[=](auto& c) { return c.renameField(l.age, "Years"); },
          true,
          {QStringLiteral("Alpha field %1 Age").arg(l.age)},
          {QStringLiteral("^Alpha field %1 Years$").arg(l.age)}}},
        {"updImageField",
         {[=](auto& c) {
            // Gamma has no Patient value in the library, so a line is added and none is removed.
            // The image and field ids are wrapped in types of their own, so swapping them here
            // would not compile.
            return c.updImageField(
                {records::ImageId(gamma), records::FieldId(l.patient), tenThousand});
          },
          true,
          {},
          {QStringLiteral("^Alpha value %1 %2 x{10000}$").arg(gamma).arg(l.patient)}}},
        {"deleteField",
         {[=](auto& c) { return c.deleteField(l.patient); },
          true,
          {QStringLiteral("Alpha field %1 Patient").arg(l.patient),
           QStringLiteral("Alpha value %1 %2 P1").arg(beta).arg(l.patient),
           QStringLiteral("Alpha value %1 %2 %3").arg(gamma).arg(l.patient).arg(tenThousand)},
          {}}},
        {"newTagFamily",
         {[=](auto& c) { return c.newTagFamily(l.bravo); },
          true,
          {},
          {"^Bravo family \\d+ \\S.*$"}}},
        {"renameTagFamily",
         {[=](auto& c) { return c.renameTagFamily(l.organ, "Site"); },
          true,
          {QStringLiteral("Alpha family %1 Organ").arg(l.organ)},
          {QStringLiteral("^Alpha family %1 Site$").arg(l.organ)}}},
        {"newTag",
         {[=](auto& c) { return c.newTag(l.organ); },
          true,
          {},
          {QStringLiteral("^Alpha tag \\d+ %1 \\S.*$").arg(l.organ)}}},
        {"renameTag",
         {[=](auto& c) { return c.renameTag(l.ihc, "PAS"); },
          true,
          {QStringLiteral("Alpha tag %1 %2 IHC").arg(l.ihc).arg(l.stain)},
          {QStringLiteral("^Alpha tag %1 %2 PAS$").arg(l.ihc).arg(l.stain)}}},
        {"addTagToImage",
         {[=](auto& c) { return c.addTagToImage(gamma, l.ihc); },
          true,
          {},
          {QStringLiteral("^Alpha imagetag %1 %2$").arg(gamma).arg(l.ihc)}}},
        {"removeTagFromImage",
         {[=](auto& c) { return c.removeTagFromImage(delta, l.he); },
          true,
          {QStringLiteral("Alpha imagetag %1 %2").arg(delta).arg(l.he)},
          {}}},
        {"deleteTag",
         {[=](auto& c) { return c.deleteTag(l.kidney); },
          true,
          {QStringLiteral("Alpha tag %1 %2 Kidney").arg(l.kidney).arg(l.organ),
           QStringLiteral("Alpha imagetag %1 %2").arg(beta).arg(l.kidney)},
          {}}},
        {"deleteTagFamily",
         {[=](auto& c) { return c.deleteTagFamily(l.stain); },
          true,
          {QStringLiteral("Alpha family %1 Stain").arg(l.stain),
           QStringLiteral("Alpha tag %1 %2 HE").arg(l.he).arg(l.stain),
           QStringLiteral("Alpha tag %1 %2 PAS").arg(l.ihc).arg(l.stain),
           QStringLiteral("Alpha imagetag %1 %2").arg(beta).arg(l.he),
           QStringLiteral("Alpha imagetag %1 %2").arg(alpha).arg(l.ihc),
           QStringLiteral("Alpha imagetag %1 %2").arg(gamma).arg(l.ihc)},
          {}}},
        {"newImageGroup",
         {[=](auto& c) { return c.newImageGroup(l.bravo); },
          true,
          {},
          {"^Bravo group \\d+ \\S.* \\[\\]$"}}},
        {"renameImageGroup",
         {[=](auto& c) { return c.renameImageGroup(l.g2, "Second"); },
          true,
          {QStringLiteral("Alpha group %1 G2 [%2,%3]").arg(l.g2).arg(beta).arg(gamma)},
          {QStringLiteral("^Alpha group %1 Second \\[%2,%3\\]$").arg(l.g2).arg(beta).arg(gamma)}}},
        {"addImageToGroup",
         {[=](auto& c) { return c.addImageToGroup(l.g1, delta); },
          true,
          {QStringLiteral("Alpha group %1 G1 [%2,%3]").arg(l.g1).arg(alpha).arg(beta)},
          {QStringLiteral("^Alpha group %1 G1 \\[%2,%3,%4\\]$")
               .arg(l.g1)
               .arg(alpha)
               .arg(beta)
               .arg(delta)}}},
        {"removeImageFromGroup",
         {[=](auto& c) { return c.removeImageFromGroup(l.g1, alpha); },
          true,
          {QStringLiteral("Alpha group %1 G1 [%2,%3,%4]")
               .arg(l.g1)
               .arg(alpha)
               .arg(beta)
               .arg(delta)},
          {QStringLiteral("^Alpha group %1 G1 \\[%2,%3\\]$").arg(l.g1).arg(beta).arg(delta)}}},
        {"deleteImageGroup",
         {[=](auto& c) { return c.deleteImageGroup(l.g2); },
          true,
          {QStringLiteral("Alpha group %1 Second [%2,%3]").arg(l.g2).arg(beta).arg(gamma)},
          {}}},
        // Refusals: nothing changes, and the server's reason comes back.
        {"addImageToGroup of another dataset's image",
         {[=](auto& c) { return c.addImageToGroup(l.g1, one); }, false, {}, {}}},
        {"renameTag of a missing tag",
         {[=](auto& c) { return c.renameTag(999'999, "x"); }, false, {}, {}}},
        {"deleteField of a missing field",
         {[=](auto& c) { return c.deleteField(999'999); }, false, {}, {}}},
    };
  }

 private Q_SLOTS:
  // The order matters: the library needs a running server, the connectors need the sessions, and
  // defineChanges() needs the library's ids. If a check fails here, Qt Test skips the test
  // functions, so none of them meets an unset connector.
  void initTestCase() {
    QVERIFY(server.start());
    library = ContentLibrary::create(server);
    // The numbers are the server's role values. Role 2 is the one that
    // usersAreListedAndTheirRolesChanged reads back after setting UserRole::expert; role 3 is used
    // for the administrator.
    expertSid = server.loginSid(server.createUser(2));
    adminSid = server.loginSid(server.createUser(3));
    QVERIFY(!expertSid.empty() && !adminSid.empty());
    // The snapshots are read with the expert's session, not with the library's basic user.
    info =
        std::make_unique<RemoteInfoConnector>(library.infoService(server), sidOptions(expertSid));
    expert =
        std::make_unique<RemoteControlConnector>(controlService(), sidOptions(expertSid), kShort);
    admin =
        std::make_unique<RemoteControlConnector>(controlService(), sidOptions(adminSid), kShort);
    defineChanges();
  }

  // Rows run in order on one server: each starts from the content the rows before it left.
  void dataChangesReachTheRightItem_data() {
    // A row carries only the key into `changes`; the test looks up the change itself.
    QTest::addColumn<QString>("name");
    // This list, not the hash, sets the order. A row picked alone on the command line may fail:
    // "deleteField" by itself expects Gamma's long value to go, which only "updImageField" writes.
    // The refusals come last, when G1 still exists, so adding Bravo's image to it can fail only
    // because of the image.
    for (const char* name : {"updShortDescription",
                             "updDetailedDescription",
                             "newField",
                             "renameField",
                             "updImageField",
                             "deleteField",
                             "newTagFamily",
                             "renameTagFamily",
                             "newTag",
                             "renameTag",
                             "addTagToImage",
                             "removeTagFromImage",
                             "deleteTag",
                             "deleteTagFamily",
                             "newImageGroup",
                             "renameImageGroup",
                             "addImageToGroup",
                             "removeImageFromGroup",
                             "deleteImageGroup",
                             "addImageToGroup of another dataset's image",
                             "renameTag of a missing tag",
                             "deleteField of a missing field"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }
  void dataChangesReachTheRightItem() {
    QFETCH(QString, name);
    // Must come before the lookup below: operator[] on this hash would insert an empty Change for
    // an unknown name, and calling its empty function would throw.
    QVERIFY2(changes.contains(name), qPrintable(name));
    const Change& change = changes[name];
    const QStringList before = content();
    const ModifyingResult result = runTask(change.run(*expert));
    QCOMPARE(result.success, change.success);
    // A refusal arrives as a normal result whose message gives the reason, not as an exception.
    if (!change.success) QVERIFY(!result.message.isEmpty());
    const QStringList after = content();

    // Lines present both before and after cancel out, so what remains is the change itself. For
    // "renameField", removed holds the line ending in "Age" and added the one ending in "Years". A
    // refused change must leave both lists empty.
    QStringList removed, added;
    for (const QString& l : before) {
      if (!after.contains(l)) removed << l;
    }
    for (const QString& l : after) {
      if (!before.contains(l)) added << l;
    }
    std::sort(removed.begin(), removed.end());
    QStringList expectedRemoved = change.removed;
    std::sort(expectedRemoved.begin(), expectedRemoved.end());
    QCOMPARE(removed, expectedRemoved);
    // Together with the loop below, this accounts for each new line: the counts are equal and each
    // pattern must find exactly one match, so an unexpected extra line fails the row.
    QCOMPARE(added.size(), change.added.size());
    for (const QString& pattern : change.added) {
      // The option lets "." cross a line break. Multiline matching stays off, so "^" and "$" hold
      // to the ends of the whole entry, even for the description that contains a newline.
      const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
      const auto matches = std::count_if(added.begin(), added.end(),
                                         [&](const QString& l) { return re.match(l).hasMatch(); });
      // The cut at 400 characters keeps the failure text readable, as one of the entries holds a
      // value of 10,000 characters.
      QVERIFY2(matches == 1, qPrintable(pattern + " in " + added.join(" | ").left(400)));
    }
  }

  void usersAreListedAndTheirRolesChanged() {
    // A user made for this test alone, so that changing the role does not disturb the sessions
    // behind the expert and admin connectors.
    const TestUser user = server.createUser(0);
    QList<::BaseUserInfo> users = runTask(admin->loadUsers());
    // Searches whichever list it is given. The result points into that list, so the search is
    // repeated after each reload instead of being kept.
    const auto find = [&](const QList<::BaseUserInfo>& list) {
      return std::find_if(list.begin(), list.end(),
                          [&](const ::BaseUserInfo& u) { return u.email() == user.email; });
    };
    QVERIFY(find(users) != users.end());
    QCOMPARE(find(users)->role(), 0);

    const ModifyingResult changed =
        runTask(admin->changeUserRole(text(user.email), UserRole::expert));
    QVERIFY2(changed.success, qPrintable(changed.message));
    // The list is loaded again, so the check rests on what the server stored and not only on its
    // answer to the change.
    users = runTask(admin->loadUsers());
    QCOMPARE(find(users)->role(), 2);

    // An admin may not make admins: the server refuses the call, and nothing changes.
    QVERIFY_THROWS_EXCEPTION(RpcError,
                             runTask(admin->changeUserRole(text(user.email), UserRole::admin)));
    // The refused call must have left the role at 2. Unlike the refusals in the change table, this
    // one came as an RpcError.
    users = runTask(admin->loadUsers());
    QCOMPARE(find(users)->role(), 2);

    // Users are an administrator's: an expert's call fails.
    QVERIFY_THROWS_EXCEPTION(RpcError, runTask(expert->loadUsers()));
  }

  void grantsAreMadeListedAndDeleted_data() {
    // Tells whether the grant is bound to an access code: the grant made must have a code exactly
    // when this is true.
    QTest::addColumn<bool>("limited");
    QTest::addColumn<bool>("withEnd");
    QTest::addColumn<bool>("withComment");
    QTest::addColumn<bool>("watermark");
    QTest::newRow("code, end, comment, watermark") << true << true << true << true;
    QTest::newRow("code, no end, no comment") << true << false << false << false;
    QTest::newRow("free for everyone, for ever") << false << false << false << false;
  }
  void grantsAreMadeListedAndDeleted() {
    QFETCH(bool, limited);
    QFETCH(bool, withEnd);
    QFETCH(bool, withComment);
    QFETCH(bool, watermark);
    // The same map serves both the creation and the listing, so grant.dataset refers to a record
    // of one repository throughout the test.
    const auto map = datasets();
    // Held in UTC but handed over below as local time. The later check compares instants, so a
    // connector that dropped the zone would be off by the machine's offset from UTC.
    const QDateTime end = QDateTime::currentDateTimeUtc().addDays(3);
    const records::AccessGrant grant = runTask(expert->newAccessGrant(
        withComment ? std::optional<QString>("note <i>x</i>") : std::nullopt, map, library.bravo,
        withEnd ? std::optional<QDateTime>(end.toLocalTime()) : std::nullopt, limited, watermark));
    QVERIFY(grant.dataset);
    QCOMPARE(grant.dataset->id(), library.bravo);
    QCOMPARE(grant.hasCode, limited);
    QCOMPARE(grant.code.isEmpty(), !limited);
    QCOMPARE(grant.watermark, watermark);
    // Without a comment an empty string is expected; QString equality treats null and empty alike.
    QCOMPARE(grant.comment, withComment ? QStringLiteral("note <i>x</i>") : QString());
    QCOMPARE(grant.expirationDate.has_value(), withEnd);
    // One second of slack allows for a lost fraction of a second on the way to the server and
    // back.
    if (withEnd) QVERIFY(qAbs(grant.expirationDate->secsTo(end)) <= 1);
    QVERIFY(qAbs(grant.creationDate.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    QList<records::AccessGrant> grants = runTask(expert->getAccessGrants(map));
    // Looks for an equal grant instead of counting, because the list also holds the grants that
    // the library made for its datasets.
    QVERIFY(grants.contains(grant));

    const ModifyingResult deleted = runTask(expert->deleteAccessGrant(grant.id));
    QVERIFY2(deleted.success, qPrintable(deleted.message));
    grants = runTask(expert->getAccessGrants(map));
    QVERIFY(!grants.contains(grant));
    // Deleting the same grant twice is answered with an unsuccessful result, not an exception.
    QVERIFY(!runTask(expert->deleteAccessGrant(grant.id)).success);
  }

  void grantsOfUnknownDatasetsFailTheList() {
    // The library's own grants are enough to trigger the failure: their datasets are not in this
    // map, and one that cannot be resolved fails the whole list instead of being left out.
    auto partial = std::make_shared<DatasetMap>();  // knows no dataset at all
    QVERIFY_THROWS_EXCEPTION(DataFormatError, runTask(expert->getAccessGrants(partial)));
    // A refused new grant fails with the server's reason.
    try {
      runTask(expert->newAccessGrant(std::nullopt, datasets(), 999'999, std::nullopt, true, false));
      QFAIL("a grant of a missing dataset was made");
    } catch (const KestrovaError& error) {
      QVERIFY(!error.message().isEmpty());
    }
  }

  void invitesAreMadeListedAndDecided() {
    // Taken first so that the count below is relative: one more for the invite made here and one
    // more for the person's request.
    const QList<records::InviteRecord> before = runTask(admin->loadInviteRecords());
    // An invite made by an administrator comes back already approved and with its code. Nobody has
    // used it yet, so the uses left equal the total of 3.
    const records::InviteRecord made = runTask(admin->newInvite("for <b>lab</b>", 3));
    QVERIFY(made.request.isSystem);
    QVERIFY(made.decision);
    QVERIFY(made.decision->approved);
    QCOMPARE(made.decision->usesTotal, 3);
    QCOMPARE(made.decision->usesLeft, 3);
    QVERIFY(!made.decision->code.isEmpty());

    // A person's wish to join: an open request, without a decision.
    const CommandResult wish =
        server.runCommand({"invite-request", "--name", "A. Person", "--affiliation", "Lab",
                           "--contacts", "a@b", "--reason", "research"});
    QVERIFY2(wish.exitCode == 0, qPrintable(wish.err));
    QList<records::InviteRecord> records = runTask(admin->loadInviteRecords());
    QCOMPARE(records.size(), before.size() + 2);
    QVERIFY(records.contains(made));
    // The first record not made by the system is this test's request, because the other test that
    // files one is declared later and so runs later.
    const auto open = std::find_if(records.begin(), records.end(),
                                   [](const auto& r) { return !r.request.isSystem; });
    QVERIFY(open != records.end());
    QVERIFY(!open->decision);
    QVERIFY(open->request.content.contains("A. Person"));

    const ModifyingResult rejected = runTask(admin->rejectInvite("not now", open->request.id));
    QVERIFY2(rejected.success, qPrintable(rejected.message));
    records = runTask(admin->loadInviteRecords());
    const int openId = open->request.id;
    const auto decided = std::find_if(records.begin(), records.end(),
                                      [&](const auto& r) { return r.request.id == openId; });
    QVERIFY(decided != records.end());
    QVERIFY(decided->decision);
    // A rejection is a decision too. The record stays in the list with its decision set and
    // approved false; only an open request has no decision.
    QVERIFY(!decided->decision->approved);
    QCOMPARE(decided->decision->comment, QStringLiteral("not now"));

    // Invites are an administrator's: an expert's stream fails as a whole.
    QVERIFY_THROWS_EXCEPTION(RpcError, runTask(expert->loadInviteRecords()));
  }

  void approvingAnOpenRequestGivesACode() {
    const CommandResult wish = server.runCommand({"invite-request", "--name", "B", "--affiliation",
                                                  "L", "--contacts", "c", "--reason", "r"});
    QVERIFY2(wish.exitCode == 0, qPrintable(wish.err));
    QList<records::InviteRecord> records = runTask(admin->loadInviteRecords());
    // Finds the request just filed: invites made by an administrator are decided from the start,
    // and the request of the test before has been rejected by now.
    const auto open =
        std::find_if(records.begin(), records.end(), [](const auto& r) { return !r.decision; });
    QVERIFY(open != records.end());
    // Copied before the reload, since `open` points into the list that the reload replaces.
    const int id = open->request.id;
    QVERIFY(runTask(admin->approveInvite("welcome", id)).success);
    records = runTask(admin->loadInviteRecords());
    const auto decided = std::find_if(records.begin(), records.end(),
                                      [&](const auto& r) { return r.request.id == id; });
    QVERIFY(decided->decision && decided->decision->approved);
    QVERIFY(!decided->decision->code.isEmpty());
    // Deciding twice is refused.
    QVERIFY(!runTask(admin->approveInvite("again", id)).success);
  }

  void aServerThatIsNotThereFailsTheOperation() {
    // A port of this server's range that nothing listens on.
    ServiceConnectionConfig nowhere = controlService();
    nowhere.port = server.basePort() + 3;
    // A connector of its own, so the failed connection does not touch the ones the other tests
    // share.
    RemoteControlConnector lonely(nowhere, sidOptions(expertSid), kShort);
    QVERIFY_THROWS_EXCEPTION(KestrovaError, runTask(lonely.newField(library.bravo), 10s));
    QVERIFY_THROWS_EXCEPTION(KestrovaError, runTask(lonely.loadInviteRecords(), 10s));
  }
};

// A QCoreApplication is enough for the event loop, as nothing here needs a window system.
QTEST_GUILESS_MAIN(TestControlConnector)
#include "tst_control_connector.moc"
