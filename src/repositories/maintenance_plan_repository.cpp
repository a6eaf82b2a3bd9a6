#include "repositories/maintenance_plan_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::maintenance_plan_repository {
namespace {
using models::MaintenancePlanRow;

constexpr std::string_view kSelect =
    "SELECT p.id, p.equipment_id, e.code AS equipment_code, e.name AS equipment_name, p.storage_unit_id, "
    "s.name AS storage_name, p.maintenance_type, p.interval_days, p.description, p.responsible_user_id, "
    "(u.first_name || ' ' || u.last_name) AS responsible_name, p.notes, p.active, p.created_at, p.created_by "
    "FROM maintenance_plans p "
    "LEFT JOIN equipment e ON e.id = p.equipment_id "
    "LEFT JOIN storage_units s ON s.id = p.storage_unit_id "
    "LEFT JOIN users u ON u.id = p.responsible_user_id";
}  // namespace

Result<std::vector<MaintenancePlanRow>> get_maintenance_plans(db::Connection& c) {
  static const std::string sql = std::string(kSelect) + " ORDER BY p.active DESC, p.maintenance_type, p.id";
  return TRY(c.query(sql, db::decode_row<MaintenancePlanRow>));
}

Result<MaintenancePlanRow> get_maintenance_plan_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = std::string(kSelect) + " WHERE p.id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<MaintenancePlanRow>, id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_maintenance_plan(db::Connection& c, const models::CreateMaintenancePlan& p, int64_t created_by) {
  TRY(c.execute(
      "INSERT INTO maintenance_plans (equipment_id, storage_unit_id, maintenance_type, interval_days, description, "
      "responsible_user_id, notes, active, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)",
      p.equipment_id, p.storage_unit_id, p.maintenance_type, p.interval_days, p.description, p.responsible_user_id,
      p.notes, created_by));
  return c.last_insert_rowid();
}

Result<int64_t> update_maintenance_plan(db::Connection& c, const models::UpdateMaintenancePlan& p) {
  return TRY(c.execute(
      "UPDATE maintenance_plans SET equipment_id = ?, storage_unit_id = ?, maintenance_type = ?, interval_days = ?, "
      "description = ?, responsible_user_id = ?, notes = ?, active = ? WHERE id = ?",
      p.equipment_id, p.storage_unit_id, p.maintenance_type, p.interval_days, p.description, p.responsible_user_id,
      p.notes, p.active, p.id));
}

Result<int64_t> deactivate_maintenance_plan(db::Connection& c, int64_t id) {
  return TRY(c.execute("UPDATE maintenance_plans SET active = 0 WHERE id = ?", id));
}

}  // namespace mirelva::repositories::maintenance_plan_repository
