// Maintenance plans and maintenance logs: the create payloads, the update payloads built on
// them, the records as answered with the names of what they refer to, and the rows as read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// ---- plans

// The argument of `create_maintenance_plan` and the body of POST /api/maintenance-plans.
struct CreateMaintenancePlan {
  std::optional<int64_t> equipment_id;
  std::optional<int64_t> storage_unit_id;
  std::string maintenance_type;
  int64_t interval_days = 0;
  std::optional<std::string> description;
  std::optional<int64_t> responsible_user_id;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(CreateMaintenancePlan, equipment_id, storage_unit_id, maintenance_type, interval_days, description,
                responsible_user_id, notes);

// The argument of `update_maintenance_plan` and the body of PUT /api/maintenance-plans/{id}:
// the plan changed is the one `id` names.
struct UpdateMaintenancePlan : CreateMaintenancePlan {
  int64_t id = 0;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UpdateMaintenancePlan, id, (CreateMaintenancePlan), active);

// A plan as answered. The names come from LEFT JOINs: null when the id names no row.
struct MaintenancePlanWithNames : CreateMaintenancePlan {
  int64_t id = 0;
  std::optional<std::string> equipment_code;
  std::optional<std::string> equipment_name;
  std::optional<std::string> storage_name;
  std::optional<std::string> responsible_name;
  int64_t active = 0;
  std::string created_at;
};
MIRELVA_PAYLOAD(MaintenancePlanWithNames, id, equipment_id, equipment_code, equipment_name, storage_unit_id,
                storage_name, maintenance_type, interval_days, description, responsible_user_id, responsible_name,
                notes, active, created_at);

// The row a plan query reads: the answer, then who created the plan (never answered).
struct MaintenancePlanRow : MaintenancePlanWithNames {
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(MaintenancePlanRow, (MaintenancePlanWithNames), created_by);

// ---- logs

// The argument of `create_maintenance_log` and the body of POST /api/maintenance-logs.
struct CreateMaintenanceLog {
  std::optional<int64_t> equipment_id;
  std::optional<int64_t> storage_unit_id;
  std::string maintenance_type;
  std::string description;
  std::optional<int64_t> performed_by;
  std::string performed_at;
  std::optional<std::string> scheduled_date;
  std::optional<std::string> next_due_date;
  std::optional<double> cost;
  std::optional<std::string> parts_replaced;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(CreateMaintenanceLog, equipment_id, storage_unit_id, maintenance_type, description, performed_by,
                performed_at, scheduled_date, next_due_date, cost, parts_replaced, notes);

// The argument of `update_maintenance_log` and the body of PUT /api/maintenance-logs/{id}: the
// log changed is the one `id` names.
struct UpdateMaintenanceLog : CreateMaintenanceLog {
  int64_t id = 0;
};
MIRELVA_PAYLOAD(UpdateMaintenanceLog, id, (CreateMaintenanceLog));

// A log as answered. The names come from LEFT JOINs: null when the id names no row.
struct MaintenanceLogWithNames : CreateMaintenanceLog {
  int64_t id = 0;
  std::optional<std::string> equipment_code;
  std::optional<std::string> equipment_name;
  std::optional<std::string> storage_name;
  std::optional<std::string> performed_by_name;
  std::string created_at;
};
MIRELVA_PAYLOAD(MaintenanceLogWithNames, id, equipment_id, equipment_code, equipment_name, storage_unit_id,
                storage_name, maintenance_type, description, performed_by, performed_by_name, performed_at,
                scheduled_date, next_due_date, cost, parts_replaced, notes, created_at);

// The row a log query reads: the answer, then who created the log (never answered).
struct MaintenanceLogRow : MaintenanceLogWithNames {
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(MaintenanceLogRow, (MaintenanceLogWithNames), created_by);

}  // namespace mirelva::models
