#include "db/connection.h"

#include <iterator>

#include "db/internal.h"

namespace mirelva::db {

namespace {
// SQLite's memory statistics take a global mutex on every allocation of every connection;
// nothing here reads them. Set before SQLite starts (the first connection starts it).
[[maybe_unused]] const int g_memstatus_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
// A statement's or savepoint's journal (the pages it changed, to undo it alone) is kept in memory,
// never written to a temporary file: with SQLite's 64 KiB limit, once one statement of a transaction
// passed it the journals of all its later statements went to the file by system calls, so a long
// sale or delivery cost more per line the longer it was; and this SQLite fails the write ("database
// or disk is full") when a journal passes any limit set above about 128 KiB. Only a connection
// writing holds one, freed when its statement or savepoint ends.
[[maybe_unused]] const int g_stmt_spill = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
}  // namespace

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

}  // namespace mirelva::db
