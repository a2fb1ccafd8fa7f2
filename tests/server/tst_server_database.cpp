// The server's database layer: transactions, migrations, use from many threads.

#include "server/core/database.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

using namespace kestrova::server;
using namespace std::chrono_literals;

namespace {

// Borrows one connection on its own thread and keeps it until released (or destroyed).
class Borrower {
 public:
  explicit Borrower(Database& db) {
    std::promise<void> borrowed;
    auto ready = borrowed.get_future();
    m_thread = std::thread([&db, &borrowed, this] {
      db.withConnection([&](Connection&) {
        borrowed.set_value();
        m_release.get_future().wait();
      });
    });
    ready.wait();
  }
  ~Borrower() { release(); }
  void release() {
    if (!m_thread.joinable()) return;
    m_release.set_value();
    m_thread.join();
  }

 private:
  std::promise<void> m_release;
  std::thread m_thread;
};

// Uses up the process' open files (a low soft limit, its gaps filled), so no file can be opened
// until it is destroyed.
class NoMoreFiles {
 public:
  NoMoreFiles() {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    rlim_t used = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      used = std::max<rlim_t>(used, std::stoul(entry.path().filename().string()) + 1);
    }
    rlimit low = m_saved;
    low.rlim_cur = used;
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) m_fillers.push_back(fd);
  }
  ~NoMoreFiles() {
    for (int fd : m_fillers) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &m_saved);
  }

 private:
  rlimit m_saved{};
  std::vector<int> m_fillers;
};

}  // namespace

class TstServerDatabase : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;
  int m_counter = 0;

  std::unique_ptr<Database> freshDatabase(PoolLimits limits = {}) {
    return Database::open(m_dir.filePath(QString("db%1.sqlite").arg(++m_counter)).toStdString(),
                          limits);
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

  // A connection that cannot be opened (here: no file descriptor left) fails that one call with
  // DatabaseUnavailable, every time, and leaves the pool sound: once files are free again the
  // same database serves.
  void connectionThatCannotOpenFailsOnlyThatCall() {
    auto db = freshDatabase();
    Borrower busy(*db);  // the one open connection is taken, so a call needs a new one
    {
      NoMoreFiles limit;
      for (int attempt = 0; attempt < 3; ++attempt) {
        QVERIFY_THROWS_EXCEPTION(DatabaseUnavailable, count(*db, "users"));
      }
    }
    QCOMPARE(count(*db, "users"), 0);
    busy.release();
    QCOMPARE(count(*db, "users"), 0);
    QCOMPARE(db->openConnections(), 2);
  }

  // A full pool makes a call wait for a connection to come back, and refuses it when none comes
  // in time; a thread that holds one already may open one more past the maximum instead of
  // waiting on itself.
  void fullPoolWaitsThenRefuses() {
    PoolLimits limits;
    limits.maxConnections = 2;
    limits.waitForConnection = 300ms;
    auto db = freshDatabase(limits);
    auto first = std::make_unique<Borrower>(*db);
    Borrower second(*db);
    QCOMPARE(db->openConnections(), 2);

    const auto start = std::chrono::steady_clock::now();
    QVERIFY_THROWS_EXCEPTION(DatabaseUnavailable, count(*db, "users"));
    QVERIFY(std::chrono::steady_clock::now() - start >= 300ms);

    auto waiting = std::async(std::launch::async, [&] { return count(*db, "users"); });
    QVERIFY(waiting.wait_for(50ms) == std::future_status::timeout);
    first.reset();
    QCOMPARE(waiting.get(), 0);

    // Nested: with the other connection borrowed the outer call fills the pool.
    const auto nested = db->withConnection([&](Connection&) { return count(*db, "users"); });
    QCOMPARE(nested, 0);
    QCOMPARE(db->openConnections(), 3);
  }

  // Connections left idle are closed again, down to the few kept.
  void idleConnectionsAreClosed() {
    PoolLimits limits;
    limits.idleLifetime = 200ms;
    limits.keepIdle = 1;
    auto db = freshDatabase(limits);
    {
      std::vector<std::unique_ptr<Borrower>> peak;
      for (int i = 0; i < 5; ++i) peak.push_back(std::make_unique<Borrower>(*db));
      QCOMPARE(db->openConnections(), 5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(db->openConnections(), 1, 5000);
    QCOMPARE(count(*db, "users"), 0);
  }

  // A write lock held by another process is a refusal to try again, after the busy timeout.
  void lockHeldElsewhereIsUnavailable() {
    PoolLimits limits;
    limits.busyTimeout = 200ms;
    auto db = freshDatabase(limits);
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(db->path().c_str(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY_THROWS_EXCEPTION(DatabaseUnavailable,
                             db->transaction([](Connection& c) { addUser(c, "a@x.y"); }));
    QVERIFY_THROWS_EXCEPTION(DatabaseUnavailable,
                             db->exec("INSERT INTO invite_requests (created_at) VALUES (0)"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    db->transaction([](Connection& c) { addUser(c, "a@x.y"); });
    QCOMPARE(count(*db, "users"), 1);
  }
};

QTEST_GUILESS_MAIN(TstServerDatabase)
#include "tst_server_database.moc"
