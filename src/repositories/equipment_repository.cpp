/*
 * Reads and writes `equipment` rows, with the department's name joined onto each read. The reads
 * extend one SELECT and decode into `DbEquipment`; the writes store only `department_id`, so a
 * renamed department shows at the next read. Removal clears `active`, and the reads return
 * inactive equipment as well.
 */
#include "repositories/equipment_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::equipment_repository {
namespace {
using models::DbEquipment;

// The list is written out because `department_name` comes from another table. LEFT JOIN keeps
// equipment whose department is null or gone, with a null name; an inactive department still gives
// its name.
constexpr std::string_view kSelect =
    "SELECT e.id, e.code, e.name, e.equipment_type, e.department_id, d.name AS department_name, e.brand, e.model, "
    "e.serial_number, e.location, e.purchase_date, e.maintenance_interval_days, e.notes, e.active, e.created_at, "
    "e.created_by, e.updated_at, e.updated_by "
    "FROM equipment e LEFT JOIN departments d ON d.id = e.department_id";
}  // namespace

Result<std::vector<DbEquipment>> get_all_equipment(db::Connection& c) {
  // `kSelect` is a string view, so it is copied into a string before the clause is appended; the
  // static keeps the joined text for later calls.
  static const std::string sql = std::string(kSelect) + " ORDER BY e.name";
  return TRY(c.query(sql, db::decode_row<DbEquipment>));
}

Result<DbEquipment> get_equipment_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = std::string(kSelect) + " WHERE e.id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<DbEquipment>, id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::optional<DbEquipment>> get_equipment_by_code(db::Connection& c, const std::string& code) {
  static const std::string sql = std::string(kSelect) + " WHERE e.code = ?";
  return TRY(c.query_optional(sql, db::decode_row<DbEquipment>, code));
}

Result<int64_t> create_equipment(db::Connection& c, const models::CreateEquipment& e, int64_t created_by) {
  // Eleven payload values precede the literal 1 for `active`, and `created_by` takes the last
  // placeholder.
  TRY(c.execute(
      "INSERT INTO equipment (code, name, equipment_type, department_id, brand, model, serial_number, location, "
      "purchase_date, maintenance_interval_days, notes, active, created_by) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
      e.code, e.name, e.equipment_type, e.department_id, e.brand, e.model, e.serial_number, e.location, e.purchase_date,
      e.maintenance_interval_days, e.notes, created_by));
  return c.last_insert_rowid();
}

Result<int64_t> update_equipment(db::Connection& c, const models::UpdateEquipment& e, int64_t updated_by) {
  // `active` comes from the payload, so an update can also reactivate equipment. The time is set
  // by the database, and `e.id` must stay last to match the WHERE.
  return TRY(c.execute(
      "UPDATE equipment SET code = ?, name = ?, equipment_type = ?, department_id = ?, brand = ?, model = ?, "
      "serial_number = ?, location = ?, purchase_date = ?, maintenance_interval_days = ?, notes = ?, active = ?, "
      "updated_at = CURRENT_TIMESTAMP, updated_by = ? WHERE id = ?",
      e.code, e.name, e.equipment_type, e.department_id, e.brand, e.model, e.serial_number, e.location, e.purchase_date,
      e.maintenance_interval_days, e.notes, e.active, updated_by, e.id));
}

Result<int64_t> deactivate_equipment(db::Connection& c, int64_t id) {
  // Only the flag is written: this statement does not set `updated_at` or `updated_by`, unlike the
  // full update.
  return TRY(c.execute("UPDATE equipment SET active = 0 WHERE id = ?", id));
}

}  // namespace mirelva::repositories::equipment_repository
