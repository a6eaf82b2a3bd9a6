/*
 * Keeps account of the tables that statements read and write, and announces writes when their
 * transaction ends. SQLite's authorizer callback collects the names into a StatementTables; the
 * first step of a statement passes them to the thread's innermost read scope and to the
 * connection's pending list. Once the connection is back in autocommit mode, a commit moves the
 * generation and reaches the listeners, while the write watches move after a rollback too.
 */
#include "db/write_watch.h"

#include <cstdlib>

#include "db/connection.h"
#include "db/file_commits.h"
#include "db/internal.h"
#include "db/statement.h"

namespace mirelva::db {

uint64_t write_generation() { return g_write_generation.load(std::memory_order_acquire); }

void listen_to_commits(CommitListener listener) {
  auto& l = CommitListeners::get();
  // The atomic increment gives each caller a slot of its own, even when two register at once.
  const size_t i = l.count.fetch_add(1, std::memory_order_acq_rel);
  if (i >= CommitListeners::kMax) std::abort();  // a handful are registered, by code
  l.listeners[i].store(listener, std::memory_order_release);
}

namespace {
thread_local TableReads* t_reads = nullptr;
}  // namespace

TableReads::TableReads() : outer_(t_reads) { t_reads = this; }

// Scopes must end on their own thread in the reverse order of their making, as locals do;
// otherwise t_reads would be left pointing at a dead scope.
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

// Only observes: it answers SQLITE_OK in every case, and records nothing unless collect_ is set.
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

const std::atomic<uint64_t>& watch_writes(std::vector<std::string> tables) {
  auto& w = WriteWatches::get();
  std::lock_guard lock(w.mu);
  if (w.count == WriteWatches::kMax) std::abort();  // a handful are registered, by code
  auto& watch = w.watches[w.count++];
  watch.tables = std::move(tables);
  // The caller holds a reference to the counter inside the slot itself, so a registered slot must
  // stay where it is.
  return watch.generation;
}

void Connection::transaction_may_have_ended() {
  // Autocommit is off while a BEGIN is open, so the pending notes are kept until that transaction
  // ends.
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
    // The number grows before the listeners are told, so a listener that reads it sees the new
    // value.
    g_write_generation.fetch_add(1, std::memory_order_acq_rel);
    if (!written_.empty() || write_all_) CommitListeners::get().tell(written_, write_all_);
  }
  // Cleared after a rollback as well, so that its tables are not reported with the next commit.
  written_.clear();
  write_all_ = false;
  if (watched_writes_ == 0) return;
  const uint32_t mask = watched_writes_;
  watched_writes_ = 0;
  WriteWatches::get().bump(mask);
}

void Statement::note_tables() {
  noted_ = true;
  TableReads* reads = TableReads::current();
  // Without a table list the widest effect is assumed: the read scope becomes incomplete and the
  // next commit is told as `everything`.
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

}  // namespace mirelva::db
