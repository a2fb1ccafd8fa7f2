/*
 * Lends pooled SQLite connections to threads and turns SQLite's result codes into two exception
 * types, one for conditions that may pass and one for the rest. A call takes a lease, prepares a
 * statement on the leased connection, binds, steps and copies rows out; destructors then hand the
 * statement back to the connection's cache and the connection back to the pool. Pool state is
 * guarded by one mutex, while thread-local maps record what the current thread holds, so nested
 * calls join its open transaction. A background thread closes connections that stay idle, and the
 * destructor joins it before the pool goes away.
 */
#include "server/core/database.h"

#include "server/core/call_failure.h"
#include "server/core/schema_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace kestrova::server {

namespace {

// Failures that say "not now" rather than "wrong": a lock held too long, no memory, no file
// descriptor, a full disk, an I/O error.
bool transient(int rc) {
  // Extended result codes keep the primary code in the low byte, so the mask lets one case cover a
  // family: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void throwFor(int rc, std::string message) {
  if (transient(rc)) throw DatabaseUnavailable(message);
  throw DatabaseError(message);
}

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  std::string message(what);
  if (db) {
    message += ": ";
    message += sqlite3_errmsg(db);
  }
  throwFor(db ? sqlite3_extended_errcode(db) : SQLITE_ERROR, std::move(message));
}

// The transaction each thread has open, per database.
thread_local std::map<const Database*, Connection*> t_openTransactions;
// Connections each thread has borrowed now, per database.
thread_local std::map<const Database*, int> t_borrowed;

}  // namespace

DatabaseUnavailable::DatabaseUnavailable(const std::string& what) : DatabaseError(what) {
  noteShortage();
}

// ---- Row

bool Row::isNull(int column) const {
  return std::holds_alternative<std::monostate>(m_values.at(column));
}

// A real is truncated toward zero, so 2.9 reads as 2. Text is not parsed: "42" stored as text
// reads as 0, like NULL. A column index out of range throws std::out_of_range from at().
std::int64_t Row::integer(int column) const {
  const auto& v = m_values.at(column);
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return 0;
}

double Row::real(int column) const {
  const auto& v = m_values.at(column);
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return 0.0;
}

std::string Row::text(int column) const {
  const auto& v = m_values.at(column);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto b = std::get_if<Blob>(&v)) return std::string(b->begin(), b->end());
  return {};
}

Blob Row::blob(int column) const {
  const auto& v = m_values.at(column);
  if (auto b = std::get_if<Blob>(&v)) return *b;
  if (auto s = std::get_if<std::string>(&v)) return Blob(s->begin(), s->end());
  return {};
}

std::optional<std::int64_t> Row::optionalInteger(int column) const {
  if (isNull(column)) return std::nullopt;
  return integer(column);
}

std::optional<std::string> Row::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

// ---- Statement

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, bool* cacheInUse)
    : m_db(db), m_stmt(stmt), m_cacheInUse(cacheInUse) {}

// The source loses its statement pointer, so its destructor returns at once and only the new owner
// finalises the statement or clears the cache flag.
Statement::Statement(Statement&& o) noexcept
    : m_db(o.m_db), m_stmt(o.m_stmt), m_cacheInUse(o.m_cacheInUse) {
  o.m_stmt = nullptr;
  o.m_cacheInUse = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The old statement is finalised or handed back before the new one is taken over; the
    // self-check above keeps an object from destroying what it is about to move from.
    this->~Statement();
    new (this) Statement(std::move(o));
  }
  return *this;
}

Statement::~Statement() {
  if (!m_stmt) return;
  if (m_cacheInUse) {
    // queryOne stops after its first row, so the statement may still be mid-read here. The reset
    // ends that read, and clearing the bindings keeps old values out of the next use.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    *m_cacheInUse = false;
  } else {
    sqlite3_finalize(m_stmt);
  }
}

Statement& Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(value)) {
    rc = sqlite3_bind_null(m_stmt, index);
  } else if (auto i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(m_stmt, index, *i);
  } else if (auto d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(m_stmt, index, *d);
  } else if (auto s = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. bindAll passes temporaries
    // that are gone before step() runs, so a borrowed pointer would dangle.
    rc = sqlite3_bind_text64(m_stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (auto b = std::get_if<Blob>(&value)) {
    rc = sqlite3_bind_blob64(m_stmt, index, b->data(), b->size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) fail(m_db, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Leave the statement reusable; the error text is read before the reset clears it.
  std::string message = std::string("step: ") + sqlite3_errmsg(m_db);
  sqlite3_reset(m_stmt);
  throwFor(rc, std::move(message));
}

// Copies every column, because SQLite's text and blob pointers last only until the next step or
// reset. Call it only after step() answered true.
Row Statement::row() const {
  const int n = sqlite3_column_count(m_stmt);
  std::vector<SqlValue> values;
  values.reserve(n);
  for (int c = 0; c < n; ++c) {
    switch (sqlite3_column_type(m_stmt, c)) {
      case SQLITE_INTEGER:
        values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, c)));
        break;
      case SQLITE_FLOAT:
        values.emplace_back(sqlite3_column_double(m_stmt, c));
        break;
      case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
        // The explicit byte count keeps embedded NUL characters; it is asked for after
        // sqlite3_column_text so that it measures the UTF-8 form.
        values.emplace_back(std::string(p, sqlite3_column_bytes(m_stmt, c)));
        break;
      }
      case SQLITE_BLOB: {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, c));
        values.emplace_back(Blob(p, p + sqlite3_column_bytes(m_stmt, c)));
        break;
      }
      default:
        values.emplace_back(std::monostate{});
    }
  }
  return Row(std::move(values));
}

void Statement::reset() {
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

// ---- Connection

Connection::Connection(const std::filesystem::path& path, std::chrono::milliseconds busyTimeout) {
  // NOMUTEX drops SQLite's own per-connection locking, so the pool must lend a connection to one
  // thread at a time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = "cannot open database " + path.string();
    // SQLite usually supplies a handle even when opening fails; it carries the error text and
    // still has to be closed.
    if (m_db) {
      message += ": ";
      message += sqlite3_errmsg(m_db);
      sqlite3_close(m_db);
      m_db = nullptr;
    }
    // Out of file descriptors or memory: the same open works again once load drops.
    throw DatabaseUnavailable(message);
  }
  sqlite3_extended_result_codes(m_db, 1);
  // Writers queue behind each other instead of failing at once, but not past a client's patience.
  sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout.count()));
  try {
    // The busy timeout is already set, so switching to WAL can wait for a lock too. WAL mode
    // persists in the file, but foreign key enforcement must be turned on for each connection.
    execScript(
        "PRAGMA journal_mode = WAL;"
        "PRAGMA synchronous = NORMAL;"
        "PRAGMA foreign_keys = ON;");
  } catch (...) {
    // The destructor does not run for a half-made object; the handle must not leak its files.
    sqlite3_close(m_db);
    throw;
  }
}

Connection::~Connection() {
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any remain unfinalised, and
  // the handle would stay open.
  for (auto& [sql, cached] : m_cache) sqlite3_finalize(cached.stmt);
  sqlite3_close(m_db);
}

// Lends the cached statement for this exact text, or compiles one. Only the first statement in the
// text is compiled; scripts with several belong in execScript.
Statement Connection::prepare(std::string_view sql) {
  const std::string key(sql);
  auto it = m_cache.find(key);
  if (it != m_cache.end() && !it->second.inUse) {
    it->second.inUse = true;
    return Statement(m_db, it->second.stmt, &it->second.inUse);
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(m_db, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    fail(m_db, "prepare");
  }
  if (it != m_cache.end()) {
    // The cached copy is busy (a nested query with the same text): this one is private.
    return Statement(m_db, stmt, nullptr);
  }
  auto [pos, inserted] = m_cache.emplace(key, Cached{stmt, true});
  // The flag's address stays valid while the map grows, since unordered_map does not move its
  // elements on a rehash. Erasing an entry while its statement is lent out would break this.
  return Statement(m_db, stmt, &pos->second.inUse);
}

void Connection::execScript(const std::string& sql) {
  char* error = nullptr;
  // Statements run in order up to the first error. Earlier ones keep their effect unless the
  // caller has a transaction to roll back.
  const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throwFor(rc, std::move(message));
  }
}

// The value belongs to this connection, so read it inside the same withConnection or transaction
// callback as the insert.
std::int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

std::int64_t Connection::changes() const { return sqlite3_changes64(m_db); }

// ---- Database

Database::Database(std::filesystem::path path, PoolLimits limits)
    : m_path(std::move(path)), m_limits(limits) {
  m_limits.maxConnections = std::max(1, m_limits.maxConnections);
  // Runs after the maximum is fixed, as it depends on it: a maximum of 0 becomes 1, and a keepIdle
  // of 2 then drops to 1. Both are settled before the closer thread starts reading them.
  m_limits.keepIdle = std::clamp(m_limits.keepIdle, 0, m_limits.maxConnections);
  m_closer = std::thread([this] { closeIdleLoop(); });
}

Database::~Database() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stop.notify_all();
  m_closer.join();
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, PoolLimits limits) {
  if (path.has_parent_path()) {
    std::error_code ec;
    // An error here is ignored on purpose of the flow: if the directory is still absent, opening
    // the file in migrate() fails and reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  std::unique_ptr<Database> db(new Database(path, limits));
  db->migrate();
  return db;
}

int Database::openConnections() {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_all.size());
}

int Database::schemaVersion() {
  return static_cast<int>(queryOne("PRAGMA user_version")->integer(0));
}

void Database::migrate() {
  std::vector<const SchemaFile*> files;
  for (std::size_t i = 0; i < kSchemaFileCount; ++i) files.push_back(&kSchemaFiles[i]);
  std::sort(files.begin(), files.end(),
            [](const SchemaFile* a, const SchemaFile* b) { return a->version < b->version; });
  for (const SchemaFile* file : files) {
    transaction([&](Connection& c) {
      // Read inside the write transaction, so two processes opening a new file at once cannot
      // both apply the same file.
      const auto current = c.queryOne("PRAGMA user_version")->integer(0);
      // With version 3 in the file and schemas 1 to 5, the first three return here and commit
      // nothing; 4 and 5 run in turn. The version is raised in the same transaction as the script,
      // so a failure undoes both.
      if (file->version <= current) return;
      try {
        c.execScript(file->sql);
      } catch (const DatabaseError& e) {
        throw DatabaseError(std::string("schema ") + file->name + ": " + e.what());
      }
      // PRAGMA takes no bound parameters; the number comes from the program itself.
      c.execScript("PRAGMA user_version = " + std::to_string(file->version));
    });
  }
}

Database::Lease::~Lease() {
  // A joined lease borrowed nothing, so the outer lease alone returns the connection. The count is
  // thread-local, so a lease must end on the thread that acquired it.
  if (!owner || joined) return;
  if (--t_borrowed[owner] == 0) t_borrowed.erase(owner);
  owner->release(conn);
}

Database::Lease Database::acquire() {
  Lease lease;
  if (auto it = t_openTransactions.find(this); it != t_openTransactions.end()) {
    lease.conn = it->second;
    lease.joined = true;
    lease.owner = this;
    return lease;
  }
  // A thread that holds a connection already may pass the maximum by one: waiting would let two
  // such threads wait on each other.
  const bool nested = t_borrowed.count(this) != 0;
  std::unique_lock lock(m_mutex);
  // One fixed deadline covers all waits, so repeated wake-ups that find the pool full again cannot
  // stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + m_limits.waitForConnection;
  // Connections still being opened count as taken: with a maximum of 16, 15 open and 1 opening,
  // the next thread waits.
  while (m_idle.empty() && !nested &&
         static_cast<int>(m_all.size()) + m_opening >= m_limits.maxConnections) {
    if (m_returned.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty() &&
        static_cast<int>(m_all.size()) + m_opening >= m_limits.maxConnections) {
      throw DatabaseUnavailable("no database connection came free within " +
                                std::to_string(m_limits.waitForConnection.count()) + " ms");
    }
  }
  if (!m_idle.empty()) {
    // Taking the newest from the back leaves the oldest at the front, where closeIdleLoop looks
    // for connections to close.
    lease.conn = m_idle.back().conn;
    m_idle.pop_back();
  } else {
    // The slot is reserved before unlocking, so others cannot exceed the maximum during a slow
    // open. On failure it is given back and one waiter is woken to try.
    ++m_opening;
    lock.unlock();
    std::unique_ptr<Connection> conn;
    try {
      conn = std::make_unique<Connection>(m_path, m_limits.busyTimeout);
    } catch (...) {
      lock.lock();
      --m_opening;
      lock.unlock();
      m_returned.notify_one();
      throw;
    }
    lease.conn = conn.get();
    lock.lock();
    --m_opening;
    m_all.push_back(std::move(conn));
  }
  // Only a lease that holds a connection gives one back.
  lease.owner = this;
  ++t_borrowed[this];
  return lease;
}

void Database::release(Connection* c) {
  {
    std::lock_guard lock(m_mutex);
    m_idle.push_back({c, std::chrono::steady_clock::now()});
  }
  m_returned.notify_one();
}

void Database::closeIdleLoop() {
  // With the default 30 s lifetime the check runs every 7.5 s, so a surplus connection closes
  // roughly 30 to 37.5 s after its last use. The 100 ms floor prevents a busy loop.
  const auto period = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(100),
                                                          m_limits.idleLifetime / 4);
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    m_stop.wait_for(lock, period);
    if (m_stopping) break;
    const auto cutoff = std::chrono::steady_clock::now() - m_limits.idleLifetime;
    // The oldest idle connections stand first; the most recently used are kept.
    std::vector<std::unique_ptr<Connection>> closing;
    while (static_cast<int>(m_idle.size()) > m_limits.keepIdle && m_idle.front().since < cutoff) {
      Connection* c = m_idle.front().conn;
      m_idle.erase(m_idle.begin());
      auto it = std::find_if(m_all.begin(), m_all.end(),
                             [c](const auto& owned) { return owned.get() == c; });
      closing.push_back(std::move(*it));
      m_all.erase(it);
    }
    if (closing.empty()) continue;
    lock.unlock();
    closing.clear();  // sqlite3_close outside the lock
    m_returned.notify_all();
    lock.lock();
  }
}

Database::TransactionScope::TransactionScope(Database& db, Connection& c) : m_db(db), m_conn(c) {
  // IMMEDIATE takes the write lock up front, waiting up to the busy timeout, rather than failing
  // later when a read turns into a write. The thread's entry is set only once this succeeds.
  m_conn.execScript("BEGIN IMMEDIATE");
  t_openTransactions[&m_db] = &m_conn;
}

void Database::TransactionScope::commit() {
  // If COMMIT throws, m_done stays false and the destructor rolls back.
  m_conn.execScript("COMMIT");
  m_done = true;
  t_openTransactions.erase(&m_db);
}

// In transaction() the scope is declared after the lease and so destroyed before it: the rollback
// finishes before another thread can borrow the connection.
Database::TransactionScope::~TransactionScope() {
  if (m_done) return;
  t_openTransactions.erase(&m_db);
  try {
    m_conn.execScript("ROLLBACK");
  } catch (const DatabaseError&) {
    // SQLite may already have rolled back (after some errors it does); nothing left to undo.
  }
}

}  // namespace kestrova::server
