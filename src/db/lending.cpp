/*
 * Marks a connection as lent through this thread's t_lent and its own hold_commits_, clearing both
 * at scope end.
 */
#include "db/lending.h"

#include "db/connection.h"
#include "db/internal.h"
#include "db/pool.h"

namespace mirelva::db {

LentConnection::LentConnection(const Pool& pool, Connection& conn) : conn_(conn) {
  t_lent = Lent{&pool, &conn, 0};
  conn_.hold_commits_ = true;
}

LentConnection::~LentConnection() {
  conn_.hold_commits_ = false;
  // Thread-local and not restored to an earlier value: destroy on the constructing thread.
  t_lent = Lent{};
}

}  // namespace mirelva::db
