// The audit log as the commands read it (a pass-through to the repository).
#pragma once

#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/audit_log_models.h"

namespace mirelva::services::audit_log_service {

Result<std::vector<models::DbAuditLog>> get_audit_logs(db::Pool& pool);

}  // namespace mirelva::services::audit_log_service
