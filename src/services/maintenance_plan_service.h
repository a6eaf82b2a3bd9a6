// Rules and transactions of the maintenance plans, and the maintenance types that plans and
// logs accept. Writes check type, interval and target, run in one transaction with one audit
// row for the acting user, and answer the plan read back on that transaction.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/maintenance_models.h"

namespace mirelva::services::maintenance_plan_service {

// The five maintenance types, in the order the page lists them; compared byte for byte.
inline constexpr std::string_view kMaintenanceTypes[] = {"preventive", "corrective", "calibration", "verification",
                                                         "extraordinary"};
inline constexpr std::string_view kBadMaintenanceType = "Tipo di manutenzione non valido";
bool is_maintenance_type(std::string_view type);

// Every plan: active ones first, then by type code and id.
Result<std::vector<models::MaintenancePlanWithNames>> get_maintenance_plans(db::Pool& pool);
Result<models::MaintenancePlanWithNames> create_maintenance_plan(db::Pool& pool, Acting by,
                                                                 const models::CreateMaintenancePlan& plan);
Result<models::MaintenancePlanWithNames> update_maintenance_plan(db::Pool& pool, Acting by,
                                                                 const models::UpdateMaintenancePlan& plan);
// Soft delete: `active` becomes 0; repeating it succeeds and is audited again.
Result<void> delete_maintenance_plan(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::maintenance_plan_service
