// What the statements of this process read and write, told to the caches built above the database:
// write watches, the write generation, the commit listeners and the thread's read scopes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelva::db {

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

}  // namespace mirelva::db
