// The access rule against a real SQLite database, and the small rules of the control services.

#include "server/content/access.h"
#include "server/content/rules.h"
#include "server/core/auth_context.h"
#include "server/core/crypto.h"
#include "server/core/database.h"
#include "server/core/validation.h"

#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace kestrova::server;
using namespace kestrova::server::content;

// Checks who may reach a dataset or an image against a temporary SQLite file, and the rules for
// role changes, default names and access codes as plain function calls. initTestCase opens the
// database once, before the other slots, and they share it. Rows are not removed between tests, so
// each run of an access test inserts its own users and dataset and asks only about those.
// Table-driven tests come in pairs: Qt runs the _data slot first, then the test slot once per row,
// which reads its columns with QFETCH.
class TestContentRules : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void roleChanges_data();
  void roleChanges();
  void defaultNames_data();
  void defaultNames();
  void accessCodesAvoidLookAlikes();
  void datasetAccess_data();
  void datasetAccess();
  void imageReachFollowsItsDataset();

 private:
  // Adds a user and answers it as the services see it.
  AuthUser addUser(int role);

  // Declared before m_db and so destroyed after it: the database object is gone before the
  // directory with its file is removed.
  QTemporaryDir m_dir;
  std::unique_ptr<Database> m_db;
  // Numbers the users, so that every address is new even though the rows of earlier tests stay in
  // the table.
  int m_users = 0;
};

void TestContentRules::initTestCase() {
  initCrypto();
  QVERIFY(m_dir.isValid());
  m_db = Database::open((m_dir.path() + "/content.db").toStdString());
}

// Inserts the user directly, with a placeholder for the password hash, as nobody logs in here. The
// role passed in goes into both the row and the answered AuthUser, so the two agree.
AuthUser TestContentRules::addUser(int role) {
  const std::string email = "user" + std::to_string(++m_users) + "@test";
  m_db->exec(
      "INSERT INTO users(email, role, password_hash, confirmed, created_at) "
      "VALUES (?1, ?2, 'x', 1, 0)",
      email, role);
  // The address was made unique above, so it finds exactly the row just inserted.
  const auto id = m_db->queryOne("SELECT id FROM users WHERE email = ?1", email)->integer(0);
  return {id, email, role};
}

// For admins and developers both the present and the new role have to lie below admin: basic to
// expert passes, expert to admin and admin to basic do not. Root may also give and take admin and
// developer, but never root itself.
void TestContentRules::roleChanges_data() {
  QTest::addColumn<int>("actor");
  QTest::addColumn<int>("target");
  QTest::addColumn<int>("newRole");
  QTest::addColumn<bool>("allowed");
  QTest::newRow("admin raises basic to expert")
      << int(kAdmin) << int(kBasic) << int(kExpert) << true;
  QTest::newRow("developer lowers expert to basic")
      << int(kDeveloper) << int(kExpert) << int(kBasic) << true;
  QTest::newRow("admin cannot make an admin")
      << int(kAdmin) << int(kExpert) << int(kAdmin) << false;
  QTest::newRow("admin cannot touch an admin")
      << int(kAdmin) << int(kAdmin) << int(kBasic) << false;
  QTest::newRow("developer cannot touch root")
      << int(kDeveloper) << int(kRoot) << int(kBasic) << false;
  QTest::newRow("root turns admin into developer")
      << int(kRoot) << int(kAdmin) << int(kDeveloper) << true;
  QTest::newRow("root demotes developer to basic")
      << int(kRoot) << int(kDeveloper) << int(kBasic) << true;
  QTest::newRow("root cannot make a root") << int(kRoot) << int(kAdmin) << int(kRoot) << false;
  QTest::newRow("root cannot touch a root") << int(kRoot) << int(kRoot) << int(kAdmin) << false;
  QTest::newRow("expert changes nobody") << int(kExpert) << int(kBasic) << int(kAdvanced) << false;
}

void TestContentRules::roleChanges() {
  QFETCH(int, actor);
  QFETCH(int, target);
  QFETCH(int, newRole);
  QFETCH(bool, allowed);
  QCOMPARE(mayChangeRole(actor, target, newRole), allowed);
}

// The plain name counts as the first, so numbering starts at 2. The lowest free name is wanted:
// with "New field" and "New field 3" taken the answer is "New field 2", not "New field 4".
void TestContentRules::defaultNames_data() {
  QTest::addColumn<QStringList>("taken");
  QTest::addColumn<QString>("expected");
  QTest::newRow("free") << QStringList{"Stain"} << "New field";
  QTest::newRow("taken once") << QStringList{"New field"} << "New field 2";
  QTest::newRow("gap filled") << QStringList{"New field", "New field 3"} << "New field 2";
  QTest::newRow("base free again") << QStringList{"New field 2"} << "New field";
}

void TestContentRules::defaultNames() {
  QFETCH(QStringList, taken);
  QFETCH(QString, expected);
  std::vector<std::string> names;
  for (const auto& t : taken) names.push_back(t.toStdString());
  QCOMPARE(QString::fromStdString(uniqueDefaultName("New field", names)), expected);
}

void TestContentRules::accessCodesAvoidLookAlikes() {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const auto code = newAccessCode();
    QCOMPARE(int(code.size()), 8);
    for (const char c : code) {
      QVERIFY2(kUnambiguousAlphabet.find(c) != std::string_view::npos, code.c_str());
    }
    seen.insert(code);
  }
  // At least 491 of the 500 codes must differ, which leaves room for nine chance repeats.
  QVERIFY(seen.size() > 490);  // random, not a short cycle
}

// Grants are written as "kind[!flag…]": kind free or code; flags wm (watermark), redeemed (the
// user redeemed the code), expired (ended an hour ago), ends (ends in a day).
void TestContentRules::datasetAccess_data() {
  QTest::addColumn<int>("role");
  QTest::addColumn<QStringList>("grants");
  QTest::addColumn<bool>("reached");
  QTest::addColumn<bool>("privileged");
  QTest::addColumn<bool>("limited");
  QTest::addColumn<bool>("watermark");
  QTest::addColumn<bool>("ends");

  QTest::newRow("basic without grant")
      << int(kBasic) << QStringList{} << false << false << false << false << false;
  QTest::newRow("advanced without grant")
      << int(kAdvanced) << QStringList{} << false << false << false << false << false;
  QTest::newRow("expert without grant: privileged")
      << int(kExpert) << QStringList{} << true << true << false << false << false;
  QTest::newRow("basic, free grant")
      << int(kBasic) << QStringList{"free"} << true << false << false << false << false;
  QTest::newRow("basic, expired free grant")
      << int(kBasic) << QStringList{"free!expired"} << false << false << false << false << false;
  // The expired grant counts as none, so the expert falls back on the privilege of the role.
  QTest::newRow("expert, expired free grant")
      << int(kExpert) << QStringList{"free!expired"} << true << true << false << false << false;
  QTest::newRow("basic, code not redeemed")
      << int(kBasic) << QStringList{"code"} << false << false << false << false << false;
  QTest::newRow("basic, code redeemed")
      << int(kBasic) << QStringList{"code!redeemed!ends"} << true << false << true << false << true;
  QTest::newRow("basic, redeemed code expired")
      << int(kBasic) << QStringList{"code!redeemed!expired"} << false << false << false << false
      << false;
  // Privilege applies only where no usable grant exists: the redeemed code makes the access
  // limited and clears the privileged flag.
  QTest::newRow("expert, redeemed code wins over privilege")
      << int(kExpert) << QStringList{"code!redeemed"} << true << false << true << false << false;
  // A missing watermark weighs more than the kind of grant: the clean code wins although it makes
  // the access limited.
  QTest::newRow("free watermark vs clean code")
      << int(kBasic) << QStringList{"free!wm", "code!redeemed"} << true << false << true << false
      << false;
  // The losing grant comes first in this row and the next, so taking whichever was inserted first
  // would fail.
  QTest::newRow("free beats code") << int(kBasic) << QStringList{"code!redeemed", "free"} << true
                                   << false << false << false << false;
  QTest::newRow("no end beats an end") << int(kBasic) << QStringList{"free!ends", "free"} << true
                                       << false << false << false << false;
  QTest::newRow("only a watermark grant")
      << int(kBasic) << QStringList{"free!wm!ends"} << true << false << false << true << true;
}

void TestContentRules::datasetAccess() {
  QFETCH(int, role);
  QFETCH(QStringList, grants);
  QFETCH(bool, reached);
  QFETCH(bool, privileged);
  QFETCH(bool, limited);
  QFETCH(bool, watermark);
  QFETCH(bool, ends);

  const auto user = addUser(role);
  const auto now = unixNow();
  // Builds the dataset and its grants in one transaction and answers the dataset's id.
  const auto datasetId = m_db->transaction([&](Connection& c) {
    c.exec("INSERT INTO datasets(name, created_at) VALUES ('d', 0)");
    const auto ds = c.lastInsertId();
    for (const auto& grant : grants) {
      const auto parts = grant.split('!');
      std::optional<std::string> code;
      if (parts[0] == "code") code = newAccessCode();
      // Stays unset for a grant without an end, just as code stays unset for a free grant.
      std::optional<std::int64_t> expires;
      if (parts.contains("expired")) expires = now - 3600;
      if (parts.contains("ends")) expires = now + 86400;
      c.exec(
          "INSERT INTO access_grants(dataset_id, code, watermark, created_at, expires_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          ds, code, parts.contains("wm"), now, expires);
      // Has to follow the grant's insert directly: lastInsertId() still names the grant, and is
      // read before the redemption is inserted.
      if (parts.contains("redeemed")) {
        c.exec("INSERT INTO redeemed_codes(user_id, grant_id, redeemed_at) VALUES (?1, ?2, ?3)",
               user.id, c.lastInsertId(), now);
      }
    }
    return ds;
  });

  const auto access = content::datasetAccess(*m_db, user, datasetId);
  QCOMPARE(access.has_value(), reached);
  // The yes-or-no question must agree with the detailed one in each row.
  QCOMPARE(userMayReachDataset(*m_db, user, datasetId), reached);
  // Without access there is nothing more to compare; those rows hold false in the remaining
  // columns.
  if (!access) return;
  QCOMPARE(access->privileged, privileged);
  QCOMPARE(access->limited, limited);
  QCOMPARE(access->watermark, watermark);
  QCOMPARE(access->expiresAt.has_value(), ends);
}

void TestContentRules::imageReachFollowsItsDataset() {
  const auto basic = addUser(kBasic);
  const auto expert = addUser(kExpert);
  // The dataset gets no grant, so only the expert's privilege can open it. The first
  // lastInsertId() is read before the image is inserted and names the dataset, the second names
  // the image.
  const auto imageId = m_db->transaction([&](Connection& c) {
    c.exec("INSERT INTO datasets(name, created_at) VALUES ('closed', 0)");
    c.exec(
        "INSERT INTO images(dataset_id, name, source_kind, seed, width, height, created_at) "
        "VALUES (?1, 'i', 'procedural', 1, 10, 10, 0)",
        c.lastInsertId());
    return c.lastInsertId();
  });
  QVERIFY(!userMayReachImage(*m_db, basic, imageId));
  QVERIFY(userMayReachImage(*m_db, expert, imageId));
  // No other test here adds images, so this id cannot exist. Privilege does not help with an image
  // that belongs to no dataset.
  QVERIFY(!userMayReachImage(*m_db, expert, imageId + 1000));  // unknown image
}

QTEST_GUILESS_MAIN(TestContentRules)
#include "tst_content_rules.moc"
