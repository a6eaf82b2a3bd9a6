// The one shape of every write and list of the equipment, maintenance and sanitization records,
// so that each service states only its own checks and statements:
//
//   create: BEGIN IMMEDIATE; the write (its guarding look-ups first) gives the new id; the
//           "INSERT" audit row; the record read back on the same transaction; COMMIT; the
//           debug line "Created <thing> with id={}".
//   update: the same with the record's id; a write that changed no row is NotFound; "UPDATE".
//   remove: the write (a soft or a hard delete) on the given id; no row changed is NotFound;
//           "DELETE"; COMMIT; "Deleted <thing> with id={}".
//   list:   one read on a pooled connection, no transaction; a failure is returned noted with
//           "Failed to retrieve <what>: {}" (the error's debug form), the line its handler writes.
//
// Any failure after the begin drops the transaction: neither the write nor its audit row stays.
// The checks that need no database run before these, in the service. A subject without a log
// target writes no line of its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/acting.h"
#include "core/errors.h"
#include "core/log.h"
#include "db/database.h"
#include "repositories/audit_log_repository.h"

namespace mirelva::services::record_write {

struct Subject {
  std::string_view table;  // the audit rows' table name
  std::string_view log;    // the service's log target; empty: no lines
  std::string_view thing;  // "department" in "Created department with id=7"

  void done(std::string_view verb, int64_t id) const {
    if (!log.empty()) log::debug(log, "{} {} with id={}", verb, thing, id);
  }
};

// The record type a read-back function gives.
template <class Read>
using ReadValue = typename std::invoke_result_t<Read, db::Connection&, int64_t>::value_type;

// write(conn) -> Result<int64_t> the new id; read(conn, id) -> Result<Record>.
template <class Write, class Read>
Result<ReadValue<Read>> create(db::Pool& pool, Acting by, const Subject& s, Write&& write, Read&& read) {
  auto tx = TRY(pool.begin_immediate());
  const int64_t id = TRY(write(tx.conn()));
  TRY(repositories::audit_log_repository::create_audit_log(tx, s.table, id, "INSERT", by.id));
  auto row = TRY(read(tx.conn(), id));
  TRY(tx.commit());
  s.done("Created", id);
  return row;
}

// write(conn) -> Result<int64_t> the rows changed; read(conn, id) -> Result<Record>.
template <class Write, class Read>
Result<ReadValue<Read>> update(db::Pool& pool, Acting by, const Subject& s, int64_t id, Write&& write, Read&& read) {
  auto tx = TRY(pool.begin_immediate());
  if (TRY(write(tx.conn())) == 0) return std::unexpected(AppError::not_found());
  TRY(repositories::audit_log_repository::create_audit_log(tx, s.table, id, "UPDATE", by.id));
  auto row = TRY(read(tx.conn(), id));
  TRY(tx.commit());
  s.done("Updated", id);
  return row;
}

// write(conn) -> Result<int64_t> the rows changed.
template <class Write>
Result<void> remove(db::Pool& pool, Acting by, const Subject& s, int64_t id, Write&& write) {
  auto tx = TRY(pool.begin_immediate());
  if (TRY(write(tx.conn())) == 0) return std::unexpected(AppError::not_found());
  TRY(repositories::audit_log_repository::create_audit_log(tx, s.table, id, "DELETE", by.id));
  TRY(tx.commit());
  s.done("Deleted", id);
  return {};
}

// read(conn) -> Result<List>; `what` names the list in the failure line ("departments").
template <class Read>
auto list(db::Pool& pool, const Subject& s, std::string_view what, Read&& read)
    -> std::invoke_result_t<Read, db::Connection&> {
  auto r = [&]() -> std::invoke_result_t<Read, db::Connection&> {
    auto c = TRY(pool.acquire());
    return read(*c);
  }();
  if (!r && !s.log.empty())
    return std::unexpected(r.error().noted(s.log, fmt::format("Failed to retrieve {}: {{}}", what)));
  return r;
}

}  // namespace mirelva::services::record_write
