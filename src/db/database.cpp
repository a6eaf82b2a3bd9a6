#include "db/database.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <shared_mutex>

namespace mirelva::db {

namespace {
// SQLite's memory statistics take a global mutex on every allocation of every connection;
// nothing here reads them. Set before SQLite starts (the first connection starts it).
[[maybe_unused]] const int g_memstatus_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
// A statement's journal (the pages it changed, to undo it alone) is kept in memory up to 4 MiB
// rather than SQLite's 64 KiB: once one statement of a transaction passes the limit, the journals of
// all its later statements are written to a temporary file by system calls, so a long sale or
// delivery cost more per line the longer it was. Only a connection writing holds one.
[[maybe_unused]] const int g_stmt_spill = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 4 << 20);
}  // namespace

// ---------------------------------------------------------------------------------- write watch
namespace {
std::atomic<uint64_t> g_write_generation{0};
}  // namespace

uint64_t write_generation() { return g_write_generation.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------------- commit listeners
namespace {
struct CommitListeners {
  static constexpr size_t kMax = 8;
  std::atomic<CommitListener> listeners[kMax] = {};
  std::atomic<size_t> count{0};

  static CommitListeners& get() {
    static CommitListeners l;
    return l;
  }
  void tell(const std::vector<std::string>& tables, bool everything) {
    const size_t n = count.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
      if (auto l = listeners[i].load(std::memory_order_acquire)) l(tables, everything);
  }
};
}  // namespace

void listen_to_commits(CommitListener listener) {
  auto& l = CommitListeners::get();
  const size_t i = l.count.fetch_add(1, std::memory_order_acq_rel);
  if (i >= CommitListeners::kMax) std::abort();  // a handful are registered, by code
  l.listeners[i].store(listener, std::memory_order_release);
}

// ---------------------------------------------------------------------------------- table reads
namespace {
thread_local TableReads* t_reads = nullptr;

void add_name(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}
}  // namespace

TableReads::TableReads() : outer_(t_reads) { t_reads = this; }

TableReads::~TableReads() {
  t_reads = outer_;
  if (outer_) {
    outer_->add(tables_);
    if (!complete_) outer_->add_unknown();
  }
}

void TableReads::add(const std::vector<std::string>& tables) {
  for (const auto& t : tables) add_name(tables_, t);
}

TableReads* TableReads::current() { return t_reads; }

// ---------------------------------------------------------------------------------- outside writes
// SQLite keeps the shared memory of a file in WAL mode (the wal-index of its "-shm" file) with a
// header whose 32-bit field at byte 8 counts the transactions committed to the file, by any
// connection of any process (SQLite's file format). A connection of the pool's own, used for
// nothing else, keeps that memory mapped; the header is read through it (the VFS's xShmMap, never
// by opening the file: closing a descriptor of it would drop the process's locks on it). A commit
// of one of the pool's connections reads the count from the commit hook, while it holds the
// file's write lock, so it knows the number it is about to take; SQLite's WAL hook, which runs
// only after a commit that wrote pages, says that it took it. A number the pool's connections did
// not take is a commit of someone else.
class FileCommits {
 public:
  explicit FileCommits(std::string path) : path_(std::move(path)) {}
  ~FileCommits() { close(); }
  FileCommits(const FileCommits&) = delete;
  FileCommits& operator=(const FileCommits&) = delete;

  // From the commit hook: the number the commit takes if it writes, when the count can be read.
  std::optional<uint32_t> starting() {
    std::shared_lock map_lock(map_mu_);
    if (!counter_) return std::nullopt;
    const uint32_t n = read(counter_) + 1;
    std::lock_guard lock(mu_);
    pending_.push_back(n);
    return n;
  }
  // The commit took `n` (WAL hook), or ended without taking it.
  void settled(uint32_t n, bool taken) {
    std::lock_guard lock(mu_);
    if (auto it = std::find(pending_.begin(), pending_.end(), n); it != pending_.end()) pending_.erase(it);
    if (taken && ahead_of(n, seen_.load(std::memory_order_relaxed))) taken_.push_back(n);
  }

  std::optional<uint64_t> outside() {
    std::shared_lock map_lock(map_mu_);
    if (closed_) return std::nullopt;
    if (counter_ && read(counter_) == seen_.load(std::memory_order_acquire))
      return outside_.load(std::memory_order_acquire);
    if (!counter_) {
      map_lock.unlock();
      if (!map_at_most_once_a_second()) return std::nullopt;
      map_lock.lock();
      if (closed_ || !counter_) return std::nullopt;
    }
    std::lock_guard lock(mu_);
    const uint32_t now = read(counter_);
    uint32_t seen = seen_.load(std::memory_order_relaxed);
    if (resync_) {
      resync_ = false;
      seen = now;
    }
    while (seen != now) {
      if (!ahead_of(now, seen)) {  // the count went back: the shared memory was made again
        note_outside(now, true);
        seen = now;
        break;
      }
      const uint32_t next = seen + 1;
      if (auto it = std::find(taken_.begin(), taken_.end(), next); it != taken_.end()) {
        taken_.erase(it);
        seen = next;
        continue;
      }
      if (std::find(pending_.begin(), pending_.end(), next) != pending_.end()) {
        // One of ours is being counted: told at once, by the next call.
        seen_.store(seen, std::memory_order_release);
        return std::nullopt;
      }
      note_outside(now, false);
      seen = now;
    }
    seen_.store(seen, std::memory_order_release);
    return outside_.load(std::memory_order_acquire);
  }

  // The pool closes: nothing can be told until it opens again, and the file's shared memory is
  // no longer held (the last connection to close folds the log back into the file).
  void close() {
    std::unique_lock map_lock(map_mu_);
    closed_ = true;
    counter_ = nullptr;
    if (pin_) sqlite3_close(pin_);
    pin_ = nullptr;
  }
  // The pool opens again: the file may have been replaced, which counts as an outside write.
  void reopen() {
    std::unique_lock map_lock(map_mu_);
    retry_after_ms_.store(0, std::memory_order_release);
    outside_.fetch_add(1, std::memory_order_acq_rel);
    closed_ = false;
  }

 private:
  static uint32_t read(const volatile uint32_t* counter) {
    return __atomic_load_n(const_cast<const uint32_t*>(counter), __ATOMIC_ACQUIRE);
  }
  // True when `a` comes after `b` (the count wraps around).
  static bool ahead_of(uint32_t a, uint32_t b) { return a != b && a - b < 0x80000000u; }

  // A commit of someone else: everything up to `now` is accounted for.
  void note_outside(uint32_t now, bool count_went_back) {
    outside_.fetch_add(1, std::memory_order_acq_rel);
    if (count_went_back)
      taken_.clear();
    else
      std::erase_if(taken_, [&](uint32_t n) { return !ahead_of(n, now); });
  }

  // A file not in WAL mode has no shared memory: the attempt is not made again on every call.
  bool map_at_most_once_a_second() {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    int64_t after = retry_after_ms_.load(std::memory_order_acquire);
    if (now < after || !retry_after_ms_.compare_exchange_strong(after, now + 1000)) return false;
    return map();
  }

  // Opens the connection that keeps the shared memory mapped and finds its header.
  bool map() {
    sqlite3* pin = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &pin, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close(pin);
      return false;
    }
    sqlite3_busy_timeout(pin, 1000);
    // A read makes SQLite map (or make) the file's shared memory, and keep it mapped.
    sqlite3_file* file = nullptr;
    volatile void* region = nullptr;
    if (sqlite3_exec(pin, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_file_control(pin, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
        file->pMethods->iVersion < 2 || !file->pMethods->xShmMap || !file->pMethods->xShmUnmap) {
      sqlite3_close(pin);
      return false;
    }
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) {
      // A file not in WAL mode (a restored copy, before the pool's connections set the mode): the
      // call opened the shared memory all the same, and SQLite releases it on closing only when
      // the log is open, which it is not here. Left open, it kept a descriptor and its memory on
      // every attempt.
      file->pMethods->xShmUnmap(file, 0);
      sqlite3_close(pin);
      return false;
    }
    std::unique_lock map_lock(map_mu_);
    if (closed_ || counter_) {
      sqlite3_close(pin);  // closed, or mapped by another thread meanwhile
      return !closed_;
    }
    std::lock_guard lock(mu_);
    pin_ = pin;
    // What was committed before the count could be read is nobody's news: nothing was kept then.
    resync_ = true;
    taken_.clear();
    counter_ = reinterpret_cast<volatile uint32_t*>(static_cast<volatile char*>(region) + 8);
    return true;
  }

  const std::string path_;
  // Guards the mapping (shared while it is read); taken before mu_.
  std::shared_mutex map_mu_;
  sqlite3* pin_ = nullptr;
  volatile uint32_t* counter_ = nullptr;
  bool closed_ = false;
  std::mutex mu_;
  std::atomic<uint32_t> seen_{0};  // the last number accounted for
  std::atomic<uint64_t> outside_{0};
  bool resync_ = false;
  std::atomic<int64_t> retry_after_ms_{0};
  std::vector<uint32_t> taken_;    // numbers the pool took, past seen_
  std::vector<uint32_t> pending_;  // numbers being committed by the pool now
};

// SQLite's commit hook runs just before the commit is made, with the write lock held; the
// generation moves once it is made.
int Connection::on_commit(void* self) {
  auto* c = static_cast<Connection*>(self);
  if (c->hold_commits_) return 1;  // SQLite rolls back instead
  c->committed_ = true;
  if (c->commits_ && !c->number_pending_)
    if (auto n = c->commits_->starting()) {
      c->pending_number_ = *n;
      c->number_pending_ = true;
    }
  return 0;
}

// SQLite's WAL hook, after a commit that wrote pages. Setting it replaces SQLite's automatic
// checkpoint, done here the same way (a checkpoint once the log holds 1000 pages).
int Connection::on_wal(void* self, sqlite3* db, const char* name, int pages) {
  auto* c = static_cast<Connection*>(self);
  if (c->number_pending_) {
    c->number_pending_ = false;
    c->commits_->settled(c->pending_number_, true);
  }
  if (pages >= 1000) sqlite3_wal_checkpoint(db, name);
  return SQLITE_OK;
}

int Connection::on_authorize(void* self, int action, const char* a, const char* b, const char*, const char*) {
  StatementTables* t = static_cast<Connection*>(self)->collect_;
  if (!t) return SQLITE_OK;
  switch (action) {
    case SQLITE_READ:
      if (a) add_name(t->reads, a);
      break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (a) add_name(t->writes, a);
      break;
    case SQLITE_PRAGMA:
      if (b) t->schema = true;  // a pragma given a value
      break;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      t->schema = true;
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

void Connection::note_written(const std::vector<std::string>& tables) {
  for (const auto& t : tables) add_name(written_, t);
}

void Connection::note_written(const char* table) { add_name(written_, table); }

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
    conn->note_written(table);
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
  if (number_pending_) {
    // A commit ended by a reset (a RETURNING statement left before its end) runs no WAL hook
    // until the connection's next statement ends: one that reads nothing brings it now.
    (void)sqlite3_exec(db_, "SELECT 1 WHERE 0", nullptr, nullptr, nullptr);
    if (number_pending_) {  // no page written: the number was not taken
      number_pending_ = false;
      commits_->settled(pending_number_, false);
    }
  }
  if (committed_) {
    committed_ = false;
    g_write_generation.fetch_add(1, std::memory_order_acq_rel);
    if (!written_.empty() || write_all_) CommitListeners::get().tell(written_, write_all_);
  }
  written_.clear();
  write_all_ = false;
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
    Statement old;  // takes the statement held so far and lets it go at the end of this block
    old.s_ = s_;
    old.owner_ = owner_;
    old.cached_ = cached_;
    s_ = o.s_;
    owner_ = o.owner_;
    cached_ = o.cached_;
    noted_ = o.noted_;
    tables_ = std::move(o.tables_);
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
  if (owner && owner->transaction_noted()) owner->transaction_may_have_ended();
}

void Statement::note_tables() {
  noted_ = true;
  TableReads* reads = TableReads::current();
  if (!tables_) {
    if (reads) reads->add_unknown();
    if (owner_) owner_->write_all_ = true;
    return;
  }
  if (reads) reads->add(tables_->reads);
  if (owner_) {
    if (!tables_->writes.empty()) owner_->note_written(tables_->writes);
    if (tables_->schema) owner_->write_all_ = true;
  }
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
  if (!noted_) note_tables();
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (owner_ && owner_->transaction_noted()) owner_->transaction_may_have_ended();
  if (rc == SQLITE_DONE) return false;
  DbError e = last_error(sqlite3_db_handle(s_));
  sqlite3_reset(s_);
  return std::unexpected(std::move(e));
}

// ---------------------------------------------------------------------------------- connections
DbResult<std::unique_ptr<Connection>> Connection::open(const std::string& path, int busy_timeout_ms,
                                                       size_t statement_cache) {
  return open(path, busy_timeout_ms, statement_cache, nullptr);
}

DbResult<std::unique_ptr<Connection>> Connection::open(const std::string& path, int busy_timeout_ms,
                                                       size_t statement_cache, std::shared_ptr<FileCommits> commits) {
  std::unique_ptr<Connection> c(new Connection());
  c->commits_ = std::move(commits);
  int rc = sqlite3_open_v2(path.c_str(), &c->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = c->db_ ? last_error(c->db_) : DbError{rc, sqlite3_errstr(rc)};
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(c->db_, 1);
  sqlite3_update_hook(c->db_, &WriteWatches::on_update, c.get());
  sqlite3_commit_hook(c->db_, &Connection::on_commit, c.get());
  sqlite3_wal_hook(c->db_, &Connection::on_wal, c.get());
  sqlite3_set_authorizer(c->db_, &Connection::on_authorize, c.get());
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
      return Statement(node->stmt, this, true, node->tables);
    }
    // The same text is already running on this connection (a nested query): use a one-off.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &s, nullptr) != SQLITE_OK)
      return std::unexpected(last_error(db_));
    return Statement(s, this, false, node->tables);
  }
  sqlite3_stmt* s = nullptr;
  auto tables = std::make_shared<StatementTables>();
  collect_ = tables.get();
  const int rc =
      sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  collect_ = nullptr;
  if (rc != SQLITE_OK) {
    DbError e = last_error(db_);
    sqlite3_finalize(s);
    return std::unexpected(std::move(e));
  }
  if (!s) return std::unexpected(DbError{SQLITE_MISUSE, "empty statement"});
  if (capacity_ == 0) return Statement(s, this, false, std::move(tables));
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
    if (victim == lru_.end()) return Statement(s, this, false, std::move(tables));
    index_.erase(std::string_view(victim->sql));
    sqlite3_finalize(victim->stmt);
    lru_.erase(victim);
  }
  lru_.push_front(CacheEntry{std::string(sql), s, true, tables});
  index_.emplace(std::string_view(lru_.front().sql), lru_.begin());
  return Statement(s, this, true, std::move(tables));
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
  StatementTables tables;
  collect_ = &tables;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  collect_ = nullptr;
  if (auto* reads = TableReads::current()) reads->add(tables.reads);
  note_written(tables.writes);
  if (tables.schema) write_all_ = true;
  if (transaction_noted()) transaction_may_have_ended();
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
    lent_ = std::exchange(o.lent_, nullptr);
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  if (conn_ && pool_) pool_->release(std::move(conn_));
  conn_.reset();
  pool_.reset();
  lent_ = nullptr;
}

namespace {
// The connection lent to this thread, and the number of the last savepoint begun on it.
struct Lent {
  const Pool* pool = nullptr;
  Connection* conn = nullptr;
  uint64_t savepoints = 0;
};
thread_local Lent t_lent;
}  // namespace

uint64_t Pool::next_serial() {
  static std::atomic<uint64_t> n{0};
  return ++n;
}

Pool::Pool(std::string path, PoolOptions o)
    : path_(std::move(path)), opts_(o), commits_(std::make_shared<FileCommits>(path_)) {}

DbResult<std::shared_ptr<Pool>> Pool::open(const std::string& path, PoolOptions options) {
  std::shared_ptr<Pool> p(new Pool(path, options));
  p->idle_.push_back(TRY(Connection::open(path, options.busy_timeout_ms, options.statement_cache, p->commits_)));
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
  if (t_lent.pool == this) {
    PooledConnection lent;
    lent.lent_ = t_lent.conn;
    return lent;
  }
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
  auto c = Connection::open(path_, opts_.busy_timeout_ms, opts_.statement_cache, commits_);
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
  commits_->close();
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
  commits_->reopen();
  CommitListeners::get().tell({}, true);
}

std::optional<uint64_t> Pool::outside_writes() { return commits_->outside(); }

bool Pool::is_closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t Pool::open_connections() const {
  std::lock_guard lock(mu_);
  return total_;
}

LentConnection::LentConnection(const Pool& pool, Connection& conn) : conn_(conn) {
  t_lent = Lent{&pool, &conn, 0};
  conn_.hold_commits_ = true;
}

LentConnection::~LentConnection() {
  conn_.hold_commits_ = false;
  t_lent = Lent{};
}

DbResult<Tx> Pool::begin() {
  if (t_lent.pool == this) {
    auto c = TRY(acquire());
    std::string name = "tx" + std::to_string(++t_lent.savepoints);
    TRY(c->exec_script("SAVEPOINT " + name));
    return Tx(std::move(c), std::move(name));
  }
  auto c = TRY(acquire());
  TRY(c->exec_script("BEGIN"));
  return Tx(std::move(c));
}

DbResult<Tx> Pool::begin_immediate() {
  // The lent connection's transaction already holds the write lock.
  if (t_lent.pool == this) return begin();
  auto c = TRY(acquire());
  TRY(c->exec_script("BEGIN IMMEDIATE"));
  return Tx(std::move(c));
}

// ---------------------------------------------------------------------------------- transactions
Tx::~Tx() {
  // An abandoned transaction: the rollback is all that can be done; its failure is not reported
  // (a destructor has no one to report to) and the pool rolls back again on release.
  if (!done_ && c_) {
    if (savepoint_.empty()) {
      (void)c_->exec_script("ROLLBACK");
    } else {
      (void)undo_savepoint();
    }
  }
}

DbResult<void> Tx::undo_savepoint() {
  auto r = c_->exec_script("ROLLBACK TO " + savepoint_);
  auto released = c_->exec_script("RELEASE " + savepoint_);
  if (!r) return r;
  return released;
}

DbResult<void> Tx::commit() {
  done_ = true;
  if (!savepoint_.empty()) {
    auto r = c_->exec_script("RELEASE " + savepoint_);
    if (!r) (void)undo_savepoint();
    return r;
  }
  auto r = c_->exec_script("COMMIT");
  // The commit's own error is the one reported; the rollback only cleans up after it.
  if (!r && c_->in_transaction()) (void)c_->exec_script("ROLLBACK");
  return r;
}

DbResult<void> Tx::rollback() {
  done_ = true;
  if (!savepoint_.empty()) return undo_savepoint();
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
