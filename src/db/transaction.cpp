#include "db/transaction.h"

#include <string>

#include "db/internal.h"

namespace mirelva::db {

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
