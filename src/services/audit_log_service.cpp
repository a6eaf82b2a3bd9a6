/*
 * Borrows a pooled connection for a single audit log query and passes the repository's result on
 * unchanged.
 */
#include "services/audit_log_service.h"

#include "repositories/audit_log_repository.h"

namespace mirelva::services::audit_log_service {

Result<std::vector<models::DbAuditLog>> get_audit_logs(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repositories::audit_log_repository::get_audit_logs(*c);
}

}  // namespace mirelva::services::audit_log_service
