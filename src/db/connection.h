// One SQLite connection with its cache of prepared statements.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "db/statement.h"
#include "db/write_watch.h"

namespace mirelva::db {

// A pool's count of the commits its own connections make to its file (file_commits.h).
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

}  // namespace mirelva::db
