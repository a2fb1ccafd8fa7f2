// The server's database layer: transactions, migrations, use from many threads.

#include "server/core/database.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace kestrova::server;

class TstServerDatabase : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;
  int m_counter = 0;

  std::unique_ptr<Database> freshDatabase() {
    return Database::open(m_dir.filePath(QString("db%1.sqlite").arg(++m_counter)).toStdString());
  }

  static std::int64_t count(Database& db, const char* table) {
    return db.queryOne(std::string("SELECT count(*) FROM ") + table)->integer(0);
  }

  static void addUser(Connection& c, const std::string& email) {
    c.exec("INSERT INTO users (email, password_hash, created_at) VALUES (?, 'x', 0)", email);
  }

 private Q_SLOTS:
  void migratesOnceToTheLatestVersion() {
    const auto path = m_dir.filePath("migrate.sqlite").toStdString();
    int version = 0;
    {
      auto db = Database::open(path);
      version = db->schemaVersion();
      QVERIFY(version >= 1);
      db->transaction([](Connection& c) { addUser(c, "kept@x.y"); });
    }
    // Opening again applies nothing twice and keeps the data.
    auto db = Database::open(path);
    QCOMPARE(db->schemaVersion(), version);
    QCOMPARE(count(*db, "users"), 1);
    QCOMPARE(db->queryOne("PRAGMA journal_mode")->text(0), std::string("wal"));
    QCOMPARE(db->queryOne("PRAGMA foreign_keys")->integer(0), 1);
  }

  // A failure anywhere in a transaction leaves nothing of it behind.
  void failedTransactionLeavesNothing() {
    auto db = freshDatabase();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, db->transaction([&](Connection& c) {
      addUser(c, "a@x.y");
      // A helper that uses the database on its own joins the open transaction…
      db->exec("INSERT INTO invite_requests (created_at) VALUES (0)");
      throw std::runtime_error("midway");
    }));
    QCOMPARE(count(*db, "users"), 0);
    QCOMPARE(count(*db, "invite_requests"), 0);
    // …and a constraint failure rolls back what came before it.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db->transaction([&](Connection& c) {
      addUser(c, "b@x.y");
      addUser(c, "B@X.Y");  // e-mails are unique regardless of case
    }));
    QCOMPARE(count(*db, "users"), 0);
    // The database is usable afterwards.
    QCOMPARE(db->transaction([](Connection& c) {
      addUser(c, "c@x.y");
      return c.lastInsertId();
    }), std::int64_t(1));
  }

  void foreignKeysAreEnforced() {
    auto db = freshDatabase();
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
        db->exec("INSERT INTO sessions (user_id, sid_hash, device, created_at, expires_at) "
                 "VALUES (42, x'00', 'd', 0, 0)"));
  }

  // Nested use of the same SQL text (a cached statement busy in an outer loop) works.
  void nestedQueriesWithTheSameText() {
    auto db = freshDatabase();
    db->transaction([](Connection& c) {
      for (const char* e : {"a@x.y", "b@x.y", "c@x.y"}) addUser(c, e);
    });
    int pairs = 0;
    db->withConnection([&](Connection& c) {
      c.forEach("SELECT id FROM users WHERE id > ?", [&](const Row&) {
        c.forEach("SELECT id FROM users WHERE id > ?", [&](const Row&) { ++pairs; }, 0);
      }, 0);
    });
    QCOMPARE(pairs, 9);
  }

  // Writers on several threads queue behind each other instead of failing.
  void concurrentWritersAllCommit() {
    auto db = freshDatabase();
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) {
          try {
            db->transaction([&](Connection& c) {
              addUser(c, "u" + std::to_string(t) + "-" + std::to_string(i) + "@x.y");
              c.exec("INSERT INTO invite_requests (created_at) VALUES (?)", i);
            });
          } catch (const std::exception&) {
            ++failures;
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(count(*db, "users"), 200);
    QCOMPARE(count(*db, "invite_requests"), 200);
  }
};

QTEST_GUILESS_MAIN(TstServerDatabase)
#include "tst_server_database.moc"
