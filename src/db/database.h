// Thin RAII layer over SQLite: a FIFO pool of connections, a per-connection cache of prepared
// statements, typed binding and row reading, and transactions. Nothing here throws; every
// failure is a DbError value.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace mirelva::db {

inline constexpr int kPoolClosedCode = -1;
inline constexpr int kPoolTimeoutCode = -2;
inline constexpr int kDecodeErrorCode = -3;

DbError last_error(sqlite3* db);

// ---------------------------------------------------------------------------------- write watch
// A counter that moves whenever a row of one of the named tables is written through any
// connection of this process: when the row changes, and again when its transaction ends
// (committed or not). A cache of what those tables say keeps the value it was filled under and
// is stale once the value has moved. Register before the first connection opens (a static
// initialiser); at most a few watches per process.
const std::atomic<uint64_t>& watch_writes(std::vector<std::string> tables);

// A number that grows after every committed write to any database of this process (any table,
// any connection, schema changes included) and when a pool's file is replaced. It grows once the
// commit is visible to other connections, so what a reader built after reading an unchanged
// number reflects every write committed before it.
uint64_t write_generation();

// The tables a statement reads and writes, as SQLite's authorizer names them while it prepares
// the statement (the statements of the triggers it fires included).
struct StatementTables {
  std::vector<std::string> reads;
  std::vector<std::string> writes;
  bool schema = false;  // it may change the schema or a setting of the file: no table list says what
};

// Called after every committed write of this process's connections, once other connections see
// it, with the tables it wrote; `everything` when the commit may have changed more than its
// tables say (the schema, a setting of the file, a file replaced while its pool was closed).
// Register from a static initialiser; at most a few per process. The call runs on the committing
// thread and must be short.
using CommitListener = void (*)(const std::vector<std::string>& tables, bool everything);
void listen_to_commits(CommitListener listener);

// Lists the tables read by every statement the calling thread runs while it lives (scopes nest:
// an inner one's tables count for the outer one too). `complete()` is false when a statement ran
// whose tables are not known.
class TableReads {
 public:
  TableReads();
  ~TableReads();
  TableReads(const TableReads&) = delete;
  TableReads& operator=(const TableReads&) = delete;

  const std::vector<std::string>& tables() const { return tables_; }
  bool complete() const { return complete_; }

  void add(const std::vector<std::string>& tables);
  void add_unknown() { complete_ = false; }
  // The scope of the calling thread, if any.
  static TableReads* current();

 private:
  TableReads* outer_;
  std::vector<std::string> tables_;
  bool complete_ = true;
};

// ---------------------------------------------------------------------------------- rows
class Row {
 public:
  explicit Row(sqlite3_stmt* s) : s_(s) {}
  int size() const { return sqlite3_column_count(s_); }
  bool is_null(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  int type(int i) const { return sqlite3_column_type(s_, i); }
  std::string_view name(int i) const { return sqlite3_column_name(s_, i); }
  int index_of(std::string_view name) const;

  // Lenient reads: SQLite's own conversions, NULL reads as 0 / "".
  int64_t int64(int i) const { return sqlite3_column_int64(s_, i); }
  double real(int i) const { return sqlite3_column_double(s_, i); }
  std::string text(int i) const;
  // The text of a column in the statement's own buffer: valid until the next step or reset.
  std::string_view text_view(int i) const;
  std::optional<std::string> opt_text(int i) const;
  std::optional<int64_t> opt_int64(int i) const;
  std::optional<double> opt_real(int i) const;

  // Strict reads: the stored type must match (integer for int64_t, integer or real for double,
  // text for std::string); std::optional<T> also accepts NULL.
  template <class T>
  DbResult<T> get(int i) const;
  template <class T>
  DbResult<T> get(std::string_view column) const {
    int i = index_of(column);
    if (i < 0) return std::unexpected(DbError{kDecodeErrorCode, "no column found for name: " + std::string(column)});
    return get<T>(i);
  }

 private:
  DbError mismatch(int i, const char* want) const;
  sqlite3_stmt* s_;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
DbResult<T> Row::get(int i) const {
  if (i < 0 || i >= size()) return std::unexpected(DbError{kDecodeErrorCode, "column index out of bounds"});
  if constexpr (is_optional<T>::value) {
    if (is_null(i)) return T{};
    return T{TRY(get<typename T::value_type>(i))};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (type(i) != SQLITE_TEXT) return std::unexpected(mismatch(i, "TEXT"));
    return text(i);
  } else if constexpr (std::is_same_v<T, double>) {
    if (type(i) != SQLITE_FLOAT && type(i) != SQLITE_INTEGER) return std::unexpected(mismatch(i, "REAL"));
    return real(i);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (type(i) != SQLITE_INTEGER) return std::unexpected(mismatch(i, "BOOLEAN"));
    return int64(i) != 0;
  } else {
    static_assert(std::is_integral_v<T>, "unsupported column type");
    if (type(i) != SQLITE_INTEGER) return std::unexpected(mismatch(i, "INTEGER"));
    return static_cast<T>(int64(i));
  }
}

// ---------------------------------------------------------------------------------- statements
class Connection;
class FileCommits;

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* s, Connection* owner, bool cached, std::shared_ptr<const StatementTables> tables = {})
      : s_(s), owner_(owner), cached_(cached), tables_(std::move(tables)) {}
  Statement(Statement&& o) noexcept { *this = std::move(o); }
  Statement& operator=(Statement&& o) noexcept;
  ~Statement();

  DbResult<void> bind(int idx, std::nullptr_t);
  DbResult<void> bind(int idx, std::nullopt_t) { return bind(idx, nullptr); }
  DbResult<void> bind(int idx, int64_t v);
  DbResult<void> bind(int idx, int v) { return bind(idx, static_cast<int64_t>(v)); }
  DbResult<void> bind(int idx, long long v) { return bind(idx, static_cast<int64_t>(v)); }
  DbResult<void> bind(int idx, unsigned v) { return bind(idx, static_cast<int64_t>(v)); }
  DbResult<void> bind(int idx, bool v) { return bind(idx, static_cast<int64_t>(v ? 1 : 0)); }
  DbResult<void> bind(int idx, double v);
  DbResult<void> bind(int idx, std::string_view v);
  DbResult<void> bind(int idx, const std::string& v) { return bind(idx, std::string_view(v)); }
  DbResult<void> bind(int idx, const char* v) { return bind(idx, std::string_view(v)); }
  template <class T>
  DbResult<void> bind(int idx, const std::optional<T>& v) {
    if (!v) return bind(idx, nullptr);
    return bind(idx, *v);
  }

  template <class... A>
  DbResult<void> bind_all(const A&... args) {
    int idx = 0;
    DbResult<void> r;
    ((r ? (r = bind(++idx, args), 0) : 0), ...);
    return r;
  }

  // true when a row is ready, false when done.
  DbResult<bool> step();
  Row row() const { return Row(s_); }
  sqlite3_stmt* raw() const { return s_; }

 private:
  // Tells the thread's read scope and the connection's write list what this statement touches.
  void note_tables();
  sqlite3_stmt* s_ = nullptr;
  Connection* owner_ = nullptr;
  bool cached_ = false;
  bool noted_ = false;
  std::shared_ptr<const StatementTables> tables_;
};

// ---------------------------------------------------------------------------------- connections
// A pool's count of the commits its own connections make to its file (database.cpp).
class FileCommits;

class Connection {
 public:
  static DbResult<std::unique_ptr<Connection>> open(const std::string& path, int busy_timeout_ms,
                                                    size_t statement_cache);
  // The same for a connection of a pool: its commits are the pool's own (see Pool::outside_writes).
  static DbResult<std::unique_ptr<Connection>> open(const std::string& path, int busy_timeout_ms,
                                                    size_t statement_cache, std::shared_ptr<FileCommits> commits);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }

  // A prepared statement from the cache (or a fresh one when the cached one is busy).
  DbResult<Statement> prepare(std::string_view sql);

  // Runs one statement with its parameters to completion; gives the number of changed rows.
  template <class... A>
  DbResult<int64_t> execute(std::string_view sql, const A&... args) {
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(args...));
    while (TRY(st.step())) continue;  // to the last row
    return sqlite3_changes64(db_);
  }

  // Runs one query and decodes each row with `decode` (Row -> DbResult<T>).
  template <class F, class... A>
  auto query(std::string_view sql, F&& decode, const A&... args)
      -> DbResult<std::vector<typename std::invoke_result_t<F, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F, const Row&>::value_type;
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(args...));
    std::vector<T> out;
    while (TRY(st.step())) out.push_back(TRY(decode(st.row())));
    return out;
  }

  // At most the first row of a query.
  template <class F, class... A>
  auto query_optional(std::string_view sql, F&& decode, const A&... args)
      -> DbResult<std::optional<typename std::invoke_result_t<F, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F, const Row&>::value_type;
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(args...));
    if (!TRY(st.step())) return std::optional<T>{};
    return std::optional<T>{TRY(decode(st.row()))};
  }

  // Runs a script of one or more statements, uncached, without parameters.
  DbResult<void> exec_script(const std::string& sql);

  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

  std::chrono::steady_clock::time_point created_at;
  std::chrono::steady_clock::time_point returned_at;

 private:
  friend class Statement;
  friend class Pool;
  friend struct WriteWatches;
  friend class LentConnection;
  // Watches whose tables this connection wrote in the transaction now open; told again when it ends.
  void transaction_may_have_ended();
  bool transaction_noted() const { return watched_writes_ || committed_ || !written_.empty() || write_all_; }
  void note_written(const std::vector<std::string>& tables);
  void note_written(const char* table);
  uint32_t watched_writes_ = 0;
  bool committed_ = false;  // a write transaction committed; write_generation() not yet moved
  // Lent (see LentConnection): no commit may end the lender's transaction meanwhile.
  bool hold_commits_ = false;
  // The tables written in the transaction now open; every table when it is not known.
  std::vector<std::string> written_;
  bool write_all_ = false;
  // What the authorizer names while a statement is prepared (null: nothing is collected).
  StatementTables* collect_ = nullptr;
  static int on_authorize(void* self, int action, const char* a, const char* b, const char* db, const char* trigger);
  // The pool's count of its own commits; the number the commit being made takes in the file.
  std::shared_ptr<FileCommits> commits_;
  uint32_t pending_number_ = 0;
  bool number_pending_ = false;
  static int on_commit(void* self);
  static int on_wal(void* self, sqlite3* db, const char* name, int pages);
  Connection() = default;
  void release_cached(sqlite3_stmt* s);

  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt;
    bool in_use;
    std::shared_ptr<const StatementTables> tables;
  };
  sqlite3* db_ = nullptr;
  size_t capacity_ = 100;
  std::list<CacheEntry> lru_;  // front = most recently used
  std::unordered_map<std::string_view, std::list<CacheEntry>::iterator> index_;
};

// ---------------------------------------------------------------------------------- pool
class Pool;

class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> c)
      : pool_(std::move(pool)), conn_(std::move(c)) {}
  PooledConnection(PooledConnection&& o) noexcept
      : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)), lent_(std::exchange(o.lent_, nullptr)) {}
  PooledConnection& operator=(PooledConnection&& o) noexcept;
  ~PooledConnection();

  Connection* operator->() const { return conn_ ? conn_.get() : lent_; }
  Connection& operator*() const { return *operator->(); }
  explicit operator bool() const { return conn_ != nullptr || lent_ != nullptr; }

 private:
  friend class Pool;
  void give_back();
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  // A connection held by a LentConnection of this thread: used, never given back.
  Connection* lent_ = nullptr;
};

// While it lives, the calling thread's acquire() on `pool` gives `conn` itself, which the caller
// holds in a transaction of its own; the transactions begun on it meanwhile (begin(),
// begin_immediate()) are savepoints inside that transaction, so that several units of work share
// one commit while each may still be undone alone. Scopes do not nest. Meanwhile no commit is
// made on `conn`: a stray COMMIT, or a write run outside any transaction once an error has ended
// the lender's, is rolled back instead, so the lender never finds part of its work stored.
class LentConnection {
 public:
  LentConnection(const Pool& pool, Connection& conn);
  ~LentConnection();
  LentConnection(const LentConnection&) = delete;
  LentConnection& operator=(const LentConnection&) = delete;

 private:
  Connection& conn_;
};

struct PoolOptions {
  size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{30000};
  int busy_timeout_ms = 5000;
  size_t statement_cache = 100;
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1800};
};

class Tx;

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the pool on an existing file; one connection is opened at once (so a file that
  // cannot be opened fails here) and kept idle.
  static DbResult<std::shared_ptr<Pool>> open(const std::string& path, PoolOptions options = {});

  // First come, first served; waits up to the acquire time-out.
  DbResult<PooledConnection> acquire();

  // Transactions: BEGIN (deferred) for reads that must be consistent, BEGIN IMMEDIATE for
  // read-then-write.
  DbResult<Tx> begin();
  DbResult<Tx> begin_immediate();

  // Marks the pool closed, refuses the waiters and every later request, and returns when every
  // connection has been given back and closed. Closing twice is harmless.
  void close();
  bool is_closed() const;
  // Admits requests again after close(); connections are opened on the file at path() as they
  // are asked for. Only for a pool closed while its file was replaced; every write watch counts
  // it as a write to its tables.
  void reopen();

  const std::string& path() const { return path_; }
  // A number that moves whenever a commit to the file made by none of this pool's connections is
  // seen (another process, or a connection outside the pool), and when the pool is opened again
  // after a close. Nothing while it cannot be told: the pool is closed, the file's shared memory
  // cannot be read, or a commit of the pool's own is being counted at this very moment. Anything
  // kept from the file is good only while this number has not moved since it was read.
  std::optional<uint64_t> outside_writes();
  // A number no other pool of this process has, nor will have.
  uint64_t serial() const { return serial_; }
  size_t open_connections() const;

  ~Pool();

 private:
  friend class PooledConnection;
  struct Waiter {
    std::condition_variable cv;
    // Set (under the pool's lock) once the waiter has been served or refused; lets a waiter
    // that is about to be served pick the connection up without going to sleep.
    std::atomic<bool> ready{false};
    std::unique_ptr<Connection> conn;
    bool refused = false;
    bool may_open = false;  // a slot was freed: open a new connection
  };
  Pool(std::string path, PoolOptions o);
  void release(std::unique_ptr<Connection> c);
  bool usable(const Connection& c) const;
  // Opens a connection for a slot already counted; called and returns with `lock` held. The slot
  // is given back when the open fails or the pool was closed meanwhile.
  DbResult<PooledConnection> open_in_slot(std::unique_lock<std::mutex>& lock);

  std::string path_;
  uint64_t serial_ = next_serial();
  static uint64_t next_serial();
  PoolOptions opts_;
  std::shared_ptr<FileCommits> commits_;
  mutable std::mutex mu_;
  std::condition_variable drained_;
  std::deque<std::unique_ptr<Connection>> idle_;
  std::deque<Waiter*> waiters_;
  size_t total_ = 0;  // open connections, idle or handed out, plus slots being opened
  bool closed_ = false;
};

// ---------------------------------------------------------------------------------- transactions
class Tx {
 public:
  Tx(Tx&& o) noexcept : c_(std::move(o.c_)), savepoint_(std::move(o.savepoint_)), done_(o.done_) { o.done_ = true; }
  Tx& operator=(Tx&&) = delete;
  ~Tx();

  Connection& conn() { return *c_; }
  Connection* operator->() { return &*c_; }
  DbResult<void> commit();
  DbResult<void> rollback();

 private:
  friend class Pool;
  explicit Tx(PooledConnection c, std::string savepoint = {}) : c_(std::move(c)), savepoint_(std::move(savepoint)) {}
  // Undoes the savepoint's work and ends it.
  DbResult<void> undo_savepoint();
  PooledConnection c_;
  std::string savepoint_;  // empty: a transaction of its own
  bool done_ = false;
};

}  // namespace mirelva::db
