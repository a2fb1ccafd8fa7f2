#pragma once

// The server's one SQLite file.
//
// Thread use: a `Database` is shared by every gRPC worker thread. It keeps a bounded pool of
// connections (WAL mode, so readers never wait for the writer); each call borrows one for its
// duration. Inside `transaction()` every query made on the same thread through the same
// `Database` reuses the transaction's connection, so helpers can be called from within a
// transaction without seeing stale data or waiting on themselves.
//
// Every connection holds open files, so the pool is bounded and connections left idle are closed
// again; when no connection can be had (the pool stays full, the file limit is reached, another
// process holds the write lock) the call fails with `DatabaseUnavailable`, never worse.
//
// Outside input reaches SQL only as bound parameters: every query function takes the SQL text
// and the values separately.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrova::server {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot serve now, though it may soon: no connection could be opened (file limit,
// memory), none came free in time, or another process held the lock too long. Services answer
// UNAVAILABLE.
class DatabaseUnavailable : public DatabaseError {
 public:
  explicit DatabaseUnavailable(const std::string& what);
};

// How many connections a `Database` keeps and for how long.
struct PoolLimits {
  // At most this many connections (each holds two files, the database and its log). A thread
  // that already holds one may open one more past the maximum, so nested use never waits on
  // itself.
  int maxConnections = 16;
  // How long a call waits for a connection of a full pool before it is refused.
  std::chrono::milliseconds waitForConnection{2000};
  // Connections unused this long are closed, down to `keepIdle`.
  std::chrono::milliseconds idleLifetime{30000};
  int keepIdle = 2;
  // How long a write waits for the lock of another writer (another process, say).
  std::chrono::milliseconds busyTimeout{5000};
};

using Blob = std::vector<std::uint8_t>;
// A bound parameter or a column value. NULL is std::monostate.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// One result row, copied out of the statement.
class Row {
 public:
  explicit Row(std::vector<SqlValue> values) : m_values(std::move(values)) {}

  bool isNull(int column) const;
  std::int64_t integer(int column) const;  // NULL reads as 0
  double real(int column) const;           // NULL reads as 0.0
  std::string text(int column) const;      // NULL reads as ""
  Blob blob(int column) const;             // NULL reads as empty
  std::optional<std::int64_t> optionalInteger(int column) const;
  std::optional<std::string> optionalText(int column) const;
  int size() const { return static_cast<int>(m_values.size()); }

 private:
  std::vector<SqlValue> m_values;
};

namespace detail {
// Turns a C++ argument into a bound value. Integers and bools become INTEGER, enums their number.
template <typename T>
SqlValue toSqlValue(T&& v) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, SqlValue>) {
    return v;
  } else if constexpr (std::is_same_v<D, std::nullptr_t> || std::is_same_v<D, std::monostate>) {
    return std::monostate{};
  } else if constexpr (std::is_same_v<D, bool>) {
    return std::int64_t{v ? 1 : 0};
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<std::int64_t>(v);
  } else if constexpr (std::is_enum_v<D>) {
    return static_cast<std::int64_t>(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<D, Blob>) {
    return v;
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (requires { v.has_value(); *v; }) {  // std::optional<…>
    if (!v.has_value()) return std::monostate{};
    return toSqlValue(*v);
  } else {
    static_assert(sizeof(D) == 0, "type cannot be bound to an SQL parameter");
  }
}
}  // namespace detail

// A prepared statement with its parameters bound. Made by `Connection::prepare`; valid as long as
// the connection it came from.
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in SQLite.
  Statement& bind(int index, const SqlValue& value);
  template <typename... A>
  Statement& bindAll(A&&... args) {
    int i = 0;
    (bind(++i, detail::toSqlValue(std::forward<A>(args))), ...);
    return *this;
  }
  // Advances to the next row; false when the statement is done.
  bool step();
  Row row() const;
  // Makes the statement ready to run again (keeps no bound values).
  void reset();

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* cacheInUse);
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  // Set when the statement belongs to the connection's cache: it is reset and handed back on
  // destruction instead of being finalised.
  bool* m_cacheInUse = nullptr;
};

// One SQLite connection. Borrowed from a `Database`; never shared between threads at once.
class Connection {
 public:
  // Throws DatabaseUnavailable when the file cannot be opened now.
  explicit Connection(const std::filesystem::path& path,
                      std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(5000));
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Prepared statements are cached per connection by their SQL text.
  Statement prepare(std::string_view sql);

  // Runs SQL that takes no parameters; may hold several statements (schema files).
  void execScript(const std::string& sql);

  // Runs one statement to completion; answers the number of rows it changed.
  template <typename... A>
  std::int64_t exec(std::string_view sql, A&&... args) {
    auto st = prepare(sql);
    st.bindAll(std::forward<A>(args)...);
    while (st.step()) {
    }
    return changes();
  }
  template <typename... A>
  std::optional<Row> queryOne(std::string_view sql, A&&... args) {
    auto st = prepare(sql);
    st.bindAll(std::forward<A>(args)...);
    if (!st.step()) return std::nullopt;
    return st.row();
  }
  template <typename... A>
  std::vector<Row> queryAll(std::string_view sql, A&&... args) {
    auto st = prepare(sql);
    st.bindAll(std::forward<A>(args)...);
    std::vector<Row> rows;
    while (st.step()) rows.push_back(st.row());
    return rows;
  }
  // Calls `onRow(const Row&)` for each row as it is read; `onRow` may answer false to stop early.
  template <typename F, typename... A>
  void forEach(std::string_view sql, F&& onRow, A&&... args) {
    auto st = prepare(sql);
    st.bindAll(std::forward<A>(args)...);
    while (st.step()) {
      if constexpr (std::is_same_v<std::invoke_result_t<F&, const Row&>, bool>) {
        if (!onRow(st.row())) break;
      } else {
        onRow(st.row());
      }
    }
  }

  std::int64_t lastInsertId() const;
  std::int64_t changes() const;
  sqlite3* handle() const { return m_db; }

 private:
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  sqlite3* m_db = nullptr;
  std::unordered_map<std::string, Cached> m_cache;
};

class Database {
 public:
  // Opens (or creates) the file, turns on WAL and foreign keys, and applies the schema files
  // compiled into the program whose number is above `PRAGMA user_version`, each in its own
  // transaction. Throws DatabaseError.
  static std::unique_ptr<Database> open(const std::filesystem::path& path, PoolLimits limits = {});
  ~Database();

  const std::filesystem::path& path() const { return m_path; }
  const PoolLimits& limits() const { return m_limits; }
  // Connections open now, borrowed or idle.
  int openConnections();
  // The schema version now in the file (the number of the last applied schema file).
  int schemaVersion();

  // Runs `f(Connection&)` inside BEGIN IMMEDIATE … COMMIT; an exception rolls back and propagates.
  // Answers what `f` answers. Nested calls on the same thread join the outer transaction.
  template <typename F>
  auto transaction(F&& f) -> std::invoke_result_t<F&, Connection&> {
    Lease lease = acquire();
    if (lease.joined) return f(*lease.conn);
    TransactionScope scope(*this, *lease.conn);
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Connection&>>) {
      f(*lease.conn);
      scope.commit();
    } else {
      auto result = f(*lease.conn);
      scope.commit();
      return result;
    }
  }

  // Runs `f(Connection&)` on a borrowed connection without a transaction of its own (reads, or
  // single statements, which SQLite makes atomic by themselves).
  template <typename F>
  auto withConnection(F&& f) -> std::invoke_result_t<F&, Connection&> {
    Lease lease = acquire();
    return f(*lease.conn);
  }

  // Single-statement shortcuts on a borrowed connection.
  template <typename... A>
  std::int64_t exec(std::string_view sql, A&&... args) {
    return withConnection([&](Connection& c) { return c.exec(sql, std::forward<A>(args)...); });
  }
  template <typename... A>
  std::optional<Row> queryOne(std::string_view sql, A&&... args) {
    return withConnection([&](Connection& c) { return c.queryOne(sql, std::forward<A>(args)...); });
  }
  template <typename... A>
  std::vector<Row> queryAll(std::string_view sql, A&&... args) {
    return withConnection([&](Connection& c) { return c.queryAll(sql, std::forward<A>(args)...); });
  }

 private:
  Database(std::filesystem::path path, PoolLimits limits);
  void migrate();
  void closeIdleLoop();

  struct Lease {
    Database* owner = nullptr;
    Connection* conn = nullptr;
    bool joined = false;  // the thread's open transaction on this database
    Lease() = default;
    Lease(Lease&& o) noexcept : owner(o.owner), conn(o.conn), joined(o.joined) { o.owner = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
  };
  Lease acquire();
  void release(Connection* c);

  // Marks the connection as this thread's open transaction while it lives.
  class TransactionScope {
   public:
    TransactionScope(Database& db, Connection& c);
    ~TransactionScope();
    void commit();

   private:
    Database& m_db;
    Connection& m_conn;
    bool m_done = false;
  };

  struct Idle {
    Connection* conn = nullptr;
    std::chrono::steady_clock::time_point since;
  };

  std::filesystem::path m_path;
  PoolLimits m_limits;
  std::mutex m_mutex;
  std::condition_variable m_returned;  // a connection came back or a slot freed
  std::vector<std::unique_ptr<Connection>> m_all;
  std::vector<Idle> m_idle;  // the most recently returned last
  int m_opening = 0;         // slots taken by connections being opened outside the lock
  bool m_stopping = false;
  std::condition_variable m_stop;
  std::thread m_closer;  // closes connections left idle
};

}  // namespace kestrova::server
