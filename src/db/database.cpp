#include "db/database.h"

#include <fmt/format.h>

#include <cstring>

namespace mirelva::db {

namespace {
// SQLite's memory statistics take a global mutex on every allocation of every connection;
// nothing here reads them. Set before SQLite starts (the first connection starts it).
[[maybe_unused]] const int g_memstatus_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}  // namespace

// ---------------------------------------------------------------------------------- write watch
namespace {
std::atomic<uint64_t> g_write_generation{0};
}  // namespace

uint64_t write_generation() { return g_write_generation.load(std::memory_order_acquire); }

// SQLite's commit hook runs just before the commit is made; the generation moves once it is made.
int Connection::on_commit(void* self) {
  static_cast<Connection*>(self)->committed_ = true;
  return 0;
}

struct WriteWatches {
  static constexpr size_t kMax = 8;
  struct Watch {
    std::vector<std::string> tables;
    std::atomic<uint64_t> generation{0};
  };
  std::mutex mu;
  Watch watches[kMax];
  size_t count = 0;

  static WriteWatches& get() {
    static WriteWatches w;
    return w;
  }

  // SQLite's update hook: a row of `table` changed on the connection `arg`.
  static void on_update(void* arg, int, const char*, const char* table, sqlite3_int64) {
    auto& w = get();
    auto* conn = static_cast<Connection*>(arg);
    std::lock_guard lock(w.mu);
    for (size_t i = 0; i < w.count; ++i)
      for (const auto& t : w.watches[i].tables)
        if (std::strcmp(t.c_str(), table) == 0) {
          w.watches[i].generation.fetch_add(1, std::memory_order_acq_rel);
          conn->watched_writes_ |= 1u << i;
        }
  }

  void bump(uint32_t mask) {
    std::lock_guard lock(mu);
    for (size_t i = 0; i < count; ++i)
      if (mask & (1u << i)) watches[i].generation.fetch_add(1, std::memory_order_acq_rel);
  }

  void bump_all() {
    bump(~uint32_t{0});
    g_write_generation.fetch_add(1, std::memory_order_acq_rel);
  }
};

const std::atomic<uint64_t>& watch_writes(std::vector<std::string> tables) {
  auto& w = WriteWatches::get();
  std::lock_guard lock(w.mu);
  if (w.count == WriteWatches::kMax) std::abort();  // a handful are registered, by code
  auto& watch = w.watches[w.count++];
  watch.tables = std::move(tables);
  return watch.generation;
}

void Connection::transaction_may_have_ended() {
  if (sqlite3_get_autocommit(db_) == 0) return;
  if (committed_) {
    committed_ = false;
    g_write_generation.fetch_add(1, std::memory_order_acq_rel);
  }
  if (watched_writes_ == 0) return;
  const uint32_t mask = watched_writes_;
  watched_writes_ = 0;
  WriteWatches::get().bump(mask);
}

DbError last_error(sqlite3* db) {
  if (!db) return DbError{SQLITE_ERROR, "no database connection"};
  return DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

// ---------------------------------------------------------------------------------- rows
int Row::index_of(std::string_view name) const {
  int n = size();
  for (int i = 0; i < n; ++i)
    if (this->name(i) == name) return i;
  return -1;
}

std::string Row::text(int i) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, i)));
}

std::string_view Row::text_view(int i) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
  if (!p) return {};
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s_, i)));
}

std::optional<std::string> Row::opt_text(int i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}
std::optional<int64_t> Row::opt_int64(int i) const {
  if (is_null(i)) return std::nullopt;
  return int64(i);
}
std::optional<double> Row::opt_real(int i) const {
  if (is_null(i)) return std::nullopt;
  return real(i);
}

DbError Row::mismatch(int i, const char* want) const {
  static const char* names[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
  int t = type(i);
  return DbError{kDecodeErrorCode,
                 fmt::format("error occurred while decoding column \"{}\": mismatched types; expected {}, found {}",
                             name(i), want, (t >= 1 && t <= 5) ? names[t] : "?")};
}

// ---------------------------------------------------------------------------------- statements
Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    this->~Statement();
    s_ = o.s_;
    owner_ = o.owner_;
    cached_ = o.cached_;
    o.s_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (!s_) return;
  Connection* owner = owner_;
  if (cached_ && owner_) {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    owner_->release_cached(s_);
  } else {
    sqlite3_finalize(s_);
  }
  s_ = nullptr;
  // A statement left before its end (one row of a RETURNING write) commits when it is reset.
  if (owner && owner->committed_) owner->transaction_may_have_ended();
}

DbResult<void> Statement::bind(int idx, std::nullptr_t) {
  if (sqlite3_bind_null(s_, idx) != SQLITE_OK) return std::unexpected(last_error(sqlite3_db_handle(s_)));
  return {};
}
DbResult<void> Statement::bind(int idx, int64_t v) {
  if (sqlite3_bind_int64(s_, idx, v) != SQLITE_OK) return std::unexpected(last_error(sqlite3_db_handle(s_)));
  return {};
}
DbResult<void> Statement::bind(int idx, double v) {
  if (sqlite3_bind_double(s_, idx, v) != SQLITE_OK) return std::unexpected(last_error(sqlite3_db_handle(s_)));
  return {};
}
DbResult<void> Statement::bind(int idx, std::string_view v) {
  if (sqlite3_bind_text64(s_, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return std::unexpected(last_error(sqlite3_db_handle(s_)));
  return {};
}

DbResult<bool> Statement::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (owner_ && (owner_->watched_writes_ || owner_->committed_)) owner_->transaction_may_have_ended();
  if (rc == SQLITE_DONE) return false;
  DbError e = last_error(sqlite3_db_handle(s_));
  sqlite3_reset(s_);
  return std::unexpected(std::move(e));
}

// ---------------------------------------------------------------------------------- connections
DbResult<std::unique_ptr<Connection>> Connection::open(const std::string& path, int busy_timeout_ms,
                                                       size_t statement_cache) {
  std::unique_ptr<Connection> c(new Connection());
  int rc = sqlite3_open_v2(path.c_str(), &c->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = c->db_ ? last_error(c->db_) : DbError{rc, sqlite3_errstr(rc)};
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(c->db_, 1);
  sqlite3_update_hook(c->db_, &WriteWatches::on_update, c.get());
  sqlite3_commit_hook(c->db_, &Connection::on_commit, c.get());
  sqlite3_busy_timeout(c->db_, busy_timeout_ms);
  c->capacity_ = statement_cache;
  TRY(c->exec_script("PRAGMA foreign_keys = ON;"));
  c->created_at = c->returned_at = std::chrono::steady_clock::now();
  return c;
}

Connection::~Connection() {
  for (auto& e : lru_) sqlite3_finalize(e.stmt);
  lru_.clear();
  index_.clear();
  if (db_) sqlite3_close(db_);
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  if (auto it = index_.find(sql); it != index_.end()) {
    auto node = it->second;
    if (!node->in_use) {
      lru_.splice(lru_.begin(), lru_, node);
      node->in_use = true;
      return Statement(node->stmt, this, true);
    }
    // The same text is already running on this connection (a nested query): use a one-off.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &s, nullptr) != SQLITE_OK)
      return std::unexpected(last_error(db_));
    return Statement(s, this, false);
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
      SQLITE_OK) {
    DbError e = last_error(db_);
    sqlite3_finalize(s);
    return std::unexpected(std::move(e));
  }
  if (!s) return std::unexpected(DbError{SQLITE_MISUSE, "empty statement"});
  if (capacity_ == 0) return Statement(s, this, false);
  // Evict the least recently used idle statement when full.
  while (lru_.size() >= capacity_) {
    auto victim = lru_.end();
    for (auto it = std::prev(lru_.end());; --it) {
      if (!it->in_use) {
        victim = it;
        break;
      }
      if (it == lru_.begin()) break;
    }
    if (victim == lru_.end()) return Statement(s, this, false);
    index_.erase(std::string_view(victim->sql));
    sqlite3_finalize(victim->stmt);
    lru_.erase(victim);
  }
  lru_.push_front(CacheEntry{std::string(sql), s, true});
  index_.emplace(std::string_view(lru_.front().sql), lru_.begin());
  return Statement(s, this, true);
}

void Connection::release_cached(sqlite3_stmt* s) {
  for (auto& e : lru_) {
    if (e.stmt == s) {
      e.in_use = false;
      return;
    }
  }
  sqlite3_finalize(s);
}

DbResult<void> Connection::exec_script(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (watched_writes_ || committed_) transaction_may_have_ended();
  if (rc != SQLITE_OK) {
    DbError e{sqlite3_extended_errcode(db_), err ? err : sqlite3_errstr(rc)};
    sqlite3_free(err);
    return std::unexpected(std::move(e));
  }
  return {};
}

// ---------------------------------------------------------------------------------- pool
PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    give_back();
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  if (conn_ && pool_) pool_->release(std::move(conn_));
  conn_.reset();
  pool_.reset();
}

uint64_t Pool::next_serial() {
  static std::atomic<uint64_t> n{0};
  return ++n;
}

DbResult<std::shared_ptr<Pool>> Pool::open(const std::string& path, PoolOptions options) {
  std::shared_ptr<Pool> p(new Pool(path, options));
  p->idle_.push_back(TRY(Connection::open(path, options.busy_timeout_ms, options.statement_cache)));
  p->total_ = 1;
  return p;
}

Pool::~Pool() {
  // Every PooledConnection holds a reference, so nothing is handed out any more.
  idle_.clear();
}

bool Pool::usable(const Connection& c) const {
  auto now = std::chrono::steady_clock::now();
  if (now - c.created_at >= opts_.max_lifetime) return false;
  if (now - c.returned_at >= opts_.idle_timeout) return false;
  return !c.in_transaction();
}

DbResult<PooledConnection> Pool::acquire() {
  std::unique_lock lock(mu_);
  if (closed_) return std::unexpected(DbError{kPoolClosedCode, "attempted to acquire a connection on a closed pool"});
  if (waiters_.empty()) {  // first come, first served: with others waiting, queue behind them
    while (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      if (usable(*c)) return PooledConnection(shared_from_this(), std::move(c));
      --total_;
      lock.unlock();
      c.reset();
      lock.lock();
    }
    if (total_ < opts_.max_connections) {
      ++total_;
      return open_in_slot(lock);
    }
  }
  // Wait in line. A connection is usually handed over within microseconds, so spin briefly
  // before sleeping: a sleeping waiter leaves the connection idle until the scheduler wakes it.
  Waiter w;
  waiters_.push_back(&w);
  auto deadline = std::chrono::steady_clock::now() + opts_.acquire_timeout;
  lock.unlock();
  auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (int i = 0; !w.ready.load(std::memory_order_acquire); ++i) {
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= spin_until) break;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();  // also waits for the releaser to be done with `w`
  for (;;) {
    if (w.conn) return PooledConnection(shared_from_this(), std::move(w.conn));
    if (w.refused)
      return std::unexpected(DbError{kPoolClosedCode, "attempted to acquire a connection on a closed pool"});
    if (w.may_open) return open_in_slot(lock);
    if (w.cv.wait_until(lock, deadline) == std::cv_status::timeout && !w.conn && !w.refused && !w.may_open) {
      std::erase(waiters_, &w);
      return std::unexpected(DbError{kPoolTimeoutCode, "pool timed out while waiting for an open connection"});
    }
  }
}

DbResult<PooledConnection> Pool::open_in_slot(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  auto c = Connection::open(path_, opts_.busy_timeout_ms, opts_.statement_cache);
  lock.lock();
  if (c && !closed_) return PooledConnection(shared_from_this(), std::move(*c));
  if (c) {
    // Closed meanwhile: the new connection is closed before the slot is given back.
    lock.unlock();
    c->reset();
    lock.lock();
  }
  --total_;
  drained_.notify_all();
  if (!c) return std::unexpected(c.error());
  return std::unexpected(DbError{kPoolClosedCode, "attempted to acquire a connection on a closed pool"});
}

void Pool::release(std::unique_ptr<Connection> c) {
  // A connection goes back to the pool outside any transaction; there is no one to tell if the
  // rollback fails, and SQLite ends the transaction anyway when the connection closes.
  if (c->in_transaction()) (void)c->exec_script("ROLLBACK");
  if (c->committed_) c->transaction_may_have_ended();
  c->returned_at = std::chrono::steady_clock::now();
  std::unique_lock lock(mu_);
  if (closed_) {
    --total_;
    lock.unlock();
    c.reset();
    lock.lock();
    drained_.notify_all();
    return;
  }
  bool fresh = std::chrono::steady_clock::now() - c->created_at < opts_.max_lifetime;
  if (!waiters_.empty()) {
    Waiter* w = waiters_.front();
    waiters_.pop_front();
    if (fresh) {
      w->conn = std::move(c);
    } else {
      w->may_open = true;  // keeps the slot: the waiter opens a new connection
    }
    w->ready.store(true, std::memory_order_release);
    w->cv.notify_one();
    lock.unlock();
    c.reset();  // a connection past its lifetime closes outside the lock
    return;
  }
  if (fresh) {
    idle_.push_back(std::move(c));
  } else {
    --total_;
    lock.unlock();
    c.reset();
  }
}

void Pool::close() {
  std::deque<std::unique_ptr<Connection>> idle;
  {
    std::unique_lock lock(mu_);
    closed_ = true;
    for (Waiter* w : waiters_) {
      w->refused = true;
      w->ready.store(true, std::memory_order_release);
      w->cv.notify_one();
    }
    waiters_.clear();
    idle.swap(idle_);
    total_ -= idle.size();
  }
  idle.clear();  // closes them; the last close of a WAL file folds the log back in
  std::unique_lock lock(mu_);
  drained_.wait(lock, [&] { return total_ == 0; });
}

void Pool::reopen() {
  {
    std::lock_guard lock(mu_);
    closed_ = false;
  }
  // The file may have been replaced without a statement: what any watch's owner kept from the
  // old one is stale, as after a write to every watched table.
  WriteWatches::get().bump_all();
}

bool Pool::is_closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t Pool::open_connections() const {
  std::lock_guard lock(mu_);
  return total_;
}

DbResult<Tx> Pool::begin() {
  auto c = TRY(acquire());
  TRY(c->exec_script("BEGIN"));
  return Tx(std::move(c));
}

DbResult<Tx> Pool::begin_immediate() {
  auto c = TRY(acquire());
  TRY(c->exec_script("BEGIN IMMEDIATE"));
  return Tx(std::move(c));
}

// ---------------------------------------------------------------------------------- transactions
Tx::~Tx() {
  // An abandoned transaction: the rollback is all that can be done; its failure is not reported
  // (a destructor has no one to report to) and the pool rolls back again on release.
  if (!done_ && c_) (void)c_->exec_script("ROLLBACK");
}

DbResult<void> Tx::commit() {
  done_ = true;
  auto r = c_->exec_script("COMMIT");
  // The commit's own error is the one reported; the rollback only cleans up after it.
  if (!r && c_->in_transaction()) (void)c_->exec_script("ROLLBACK");
  return r;
}

DbResult<void> Tx::rollback() {
  done_ = true;
  return c_->exec_script("ROLLBACK");
}

}  // namespace mirelva::db

// ---------------------------------------------------------------------------------- row helpers
#include "db/rows.h"

namespace mirelva::db {

DbError detail::invalid_utf8(const Row& r, int i) {
  return DbError{kDecodeErrorCode,
                 "error occurred while decoding column " + std::string(r.name(i)) + ": invalid utf-8 sequence"};
}

DbError row_not_found() { return DbError{0, "no rows returned by a query that expected to return at least one row"}; }

}  // namespace mirelva::db
