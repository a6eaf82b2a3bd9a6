// SQL of the maintenance logs. Every read is one select of the log with the code and name of its
// equipment, the name of its storage unit and its performer's name (LEFT JOINs that ignore
// `active`: an id naming no row gives null names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/maintenance_models.h"

namespace mirelva::repositories::maintenance_log_repository {

// Every log, the latest `performed_at` first, then the higher id first.
Result<std::vector<models::MaintenanceLogRow>> get_maintenance_logs(db::Connection& c);
// At most `limit` logs in that order, from the first (`after_performed` null) or following the log
// (`after_performed`, `after_id`).
Result<std::vector<models::MaintenanceLogRow>> get_maintenance_logs_after(db::Connection& c,
                                                                          const std::string* after_performed,
                                                                          int64_t after_id, int64_t limit);
// The log `id`; no row is the database's row-not-found error.
Result<models::MaintenanceLogRow> get_maintenance_log_by_id(db::Connection& c, int64_t id);
// Inserts a log; gives the new id (never one a deleted log had).
Result<int64_t> create_maintenance_log(db::Connection& c, const models::CreateMaintenanceLog& l, int64_t created_by);
// Sets every column of the payload on the log `l.id`; gives the rows changed.
Result<int64_t> update_maintenance_log(db::Connection& c, const models::UpdateMaintenanceLog& l);
// Removes the log; gives the rows removed.
Result<int64_t> delete_maintenance_log(db::Connection& c, int64_t id);

// ---- dashboard
// Maintenance targets (the same equipment, storage unit and maintenance type) whose latest log (by
// performed_at, then id) is due by `date` ("%Y-%m-%d", compared as text; overdue ones included).
Result<int64_t> count_due_maintenance_logs(db::Connection& c, const std::string& date);
}  // namespace mirelva::repositories::maintenance_log_repository
