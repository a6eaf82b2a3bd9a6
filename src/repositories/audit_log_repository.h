// SQL of the audit log: the one writer that write services call inside their own transaction,
// and the reader of the whole log.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/audit_log_models.h"

namespace mirelva::repositories::audit_log_repository {

// Inserts one row (table name, record id, operation, acting user) on the connection of the
// caller's open transaction: it neither opens nor commits one, so the row commits or rolls back
// with the write it records. A failure is a Database error; the caller must abandon its
// write.
Result<void> create_audit_log(db::Connection& tx, std::string_view table_name, int64_t record_id,
                              std::string_view operation, int64_t user_id);
inline Result<void> create_audit_log(db::Tx& tx, std::string_view table_name, int64_t record_id,
                                     std::string_view operation, int64_t user_id) {
  return create_audit_log(tx.conn(), table_name, record_id, operation, user_id);
}

// Every row, oldest first. Columns are read by name with their stored types checked (integers
// or NULL for id and user_id, text or NULL for the others); any other value fails the whole read.
Result<std::vector<models::DbAuditLog>> get_audit_logs(db::Connection& c);

}  // namespace mirelva::repositories::audit_log_repository
