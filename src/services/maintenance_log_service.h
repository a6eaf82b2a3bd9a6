// Rules and transactions of the maintenance logs. Writes check type, description, date and
// target, run in one transaction with one audit row for the acting user, and answer the log read
// back on that transaction. A delete removes the log for good.
#pragma once

#include <cstdint>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/maintenance_models.h"

namespace mirelva::services::maintenance_log_service {

// Every log, the latest `performed_at` first, then the higher id first.
Result<std::vector<models::MaintenanceLogWithNames>> get_maintenance_logs(db::Pool& pool);
// At most `limit` logs of that list that follow the log `after` (from the first when null): the
// list read a page at a time.
Result<std::vector<models::MaintenanceLogWithNames>> get_maintenance_logs_page(
    db::Pool& pool, const models::MaintenanceLogWithNames* after, int64_t limit);
// The description is stored trimmed; everything else, `performed_at` included, as received.
Result<models::MaintenanceLogWithNames> create_maintenance_log(db::Pool& pool, Acting by,
                                                               models::CreateMaintenanceLog log);
Result<models::MaintenanceLogWithNames> update_maintenance_log(db::Pool& pool, Acting by,
                                                               models::UpdateMaintenanceLog log);
Result<void> delete_maintenance_log(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::maintenance_log_service
