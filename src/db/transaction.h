// A transaction of its own on a pool's connection, or a savepoint on a lent one.
#pragma once

#include <string>
#include <utility>

#include "core/errors.h"
#include "db/connection.h"
#include "db/pool.h"

namespace mirelva::db {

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
