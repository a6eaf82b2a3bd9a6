/*
 * Checks maintenance plans and passes them to the shared record_write helpers, with callbacks that
 * do the SQL on the connection they are given. Create and update run validate before anything is
 * opened, then hand over the repository write and read_plan, which builds the answer. Removal goes
 * through the same helper but only deactivates the row. The type check is public because the
 * maintenance logs use it too.
 */
#include "services/maintenance_plan_service.h"

#include <algorithm>

#include "repositories/maintenance_plan_repository.h"
#include "services/record_write.h"

namespace mirelva::services::maintenance_plan_service {
namespace {
namespace repo = repositories::maintenance_plan_repository;

constexpr record_write::Subject kPlans{"maintenance_plans", "mirelva_lib::services::maintenance_plan_service",
                                       "maintenance plan"};

// Type, interval, then target, in this order. Any id counts as a target: none is looked up.
Result<void> validate(const models::CreateMaintenancePlan& p) {
  if (!is_maintenance_type(p.maintenance_type))
    return std::unexpected(AppError::validation(std::string(kBadMaintenanceType)));
  // Zero and negative intervals are refused, so the shortest plan repeats after 1 day.
  if (p.interval_days <= 0)
    return std::unexpected(AppError::validation("L'intervallo in giorni deve essere maggiore di zero"));
  // Either target is enough and both together are accepted; only a plan with neither is refused.
  if (!p.equipment_id && !p.storage_unit_id)
    return std::unexpected(
        AppError::validation("Il piano deve riferirsi a un'attrezzatura o a un'unità di conservazione"));
  return {};
}

// Passed to record_write as the read-back step, so a saved plan is answered with its names, as in
// the list.
Result<models::MaintenancePlanWithNames> read_plan(db::Connection& c, int64_t id) {
  return models::MaintenancePlanWithNames(TRY(repo::get_maintenance_plan_by_id(c, id)));
}
}  // namespace

bool is_maintenance_type(std::string_view type) {
  // An exact match is needed: "Preventive", "preventive " and an empty text are all refused.
  return std::ranges::find(kMaintenanceTypes, type) != std::end(kMaintenanceTypes);
}

Result<std::vector<models::MaintenancePlanWithNames>> get_maintenance_plans(db::Pool& pool) {
  return record_write::list(pool, kPlans, "maintenance plans",
                            [](db::Connection& c) -> Result<std::vector<models::MaintenancePlanWithNames>> {
                              // The rows belong to the callback, so their contents are moved into
                              // the result.
                              auto rows = TRY(repo::get_maintenance_plans(c));
                              return std::vector<models::MaintenancePlanWithNames>(
                                  std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
                            });
}

Result<models::MaintenancePlanWithNames> create_maintenance_plan(db::Pool& pool, Acting by,
                                                                 const models::CreateMaintenancePlan& p) {
  // A rejected plan returns here, before record_write is called.
  TRY(validate(p));
  return record_write::create(
      pool, by, kPlans, [&](db::Connection& c) { return repo::create_maintenance_plan(c, p, by.id); }, read_plan);
}

Result<models::MaintenancePlanWithNames> update_maintenance_plan(db::Pool& pool, Acting by,
                                                                 const models::UpdateMaintenancePlan& p) {
  TRY(validate(p));
  return record_write::update(
      pool, by, kPlans, p.id, [&](db::Connection& c) { return repo::update_maintenance_plan(c, p); }, read_plan);
}

Result<void> delete_maintenance_plan(db::Pool& pool, Acting by, int64_t id) {
  // The helper is the one for removals, but the callback only deactivates, so the plan's row
  // remains.
  return record_write::remove(pool, by, kPlans, id,
                              [&](db::Connection& c) { return repo::deactivate_maintenance_plan(c, id); });
}

}  // namespace mirelva::services::maintenance_plan_service
