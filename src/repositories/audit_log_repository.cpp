/*
 * Appends entries to audit_logs and reads the whole log back; the insert names four columns, so id
 * and created_at are left to the table's own definition.
 */
#include "repositories/audit_log_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::audit_log_repository {

Result<void> create_audit_log(db::Connection& tx, std::string_view table_name, int64_t record_id,
                              std::string_view operation, int64_t user_id) {
  TRY(tx.execute("INSERT INTO audit_logs (table_name, record_id, operation, user_id) VALUES (?, ?, ?, ?)", table_name,
                 record_id, operation, user_id));
  return {};
}

Result<std::vector<models::DbAuditLog>> get_audit_logs(db::Connection& c) {
  // Sorted by created_at alone, so entries with equal stamps come in no fixed order.
  static const std::string sql = "SELECT " + db::columns<models::DbAuditLog>() + " FROM audit_logs ORDER BY created_at";
  return TRY(c.query(sql, db::decode_row<models::DbAuditLog>));
}

}  // namespace mirelva::repositories::audit_log_repository
