// SQL of the maintenance plans. Every read is one select of the plan with the code and name of
// its equipment, the name of its storage unit and its responsible user's name (LEFT JOINs that
// ignore `active`: an id naming no row gives null names).
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/maintenance_models.h"

namespace mirelva::repositories::maintenance_plan_repository {

// Every plan: active ones first, then by type code and id.
Result<std::vector<models::MaintenancePlanRow>> get_maintenance_plans(db::Connection& c);
// The plan `id`; no row is the database's row-not-found error.
Result<models::MaintenancePlanRow> get_maintenance_plan_by_id(db::Connection& c, int64_t id);
// Inserts an active plan; gives the new id.
Result<int64_t> create_maintenance_plan(db::Connection& c, const models::CreateMaintenancePlan& p, int64_t created_by);
// Sets every column of the payload, `active` included, on the plan `p.id`; gives the rows changed.
Result<int64_t> update_maintenance_plan(db::Connection& c, const models::UpdateMaintenancePlan& p);
// Sets `active` to 0; gives the rows changed (a deleted plan counts as changed).
Result<int64_t> deactivate_maintenance_plan(db::Connection& c, int64_t id);

}  // namespace mirelva::repositories::maintenance_plan_repository
