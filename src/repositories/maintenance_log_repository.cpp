#include "repositories/maintenance_log_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::maintenance_log_repository {
namespace {
using models::MaintenanceLogRow;

constexpr std::string_view kSelect =
    "SELECT l.id, l.equipment_id, e.code AS equipment_code, e.name AS equipment_name, l.storage_unit_id, "
    "s.name AS storage_name, l.maintenance_type, l.description, l.performed_by, "
    "(u.first_name || ' ' || u.last_name) AS performed_by_name, l.performed_at, l.scheduled_date, "
    "l.next_due_date, l.cost, l.parts_replaced, l.notes, l.created_at, l.created_by "
    "FROM maintenance_logs l "
    "LEFT JOIN equipment e ON e.id = l.equipment_id "
    "LEFT JOIN storage_units s ON s.id = l.storage_unit_id "
    "LEFT JOIN users u ON u.id = l.performed_by";
}  // namespace

Result<std::vector<MaintenanceLogRow>> get_maintenance_logs(db::Connection& c) {
  static const std::string sql = std::string(kSelect) + " ORDER BY l.performed_at DESC, l.id DESC";
  return TRY(c.query(sql, db::decode_row<MaintenanceLogRow>));
}

Result<std::vector<MaintenanceLogRow>> get_maintenance_logs_after(db::Connection& c, const std::string* after_performed,
                                                                  int64_t after_id, int64_t limit) {
  static const std::string first = std::string(kSelect) + " ORDER BY l.performed_at DESC, l.id DESC LIMIT ?1";
  static const std::string next = std::string(kSelect) +
                                  " WHERE l.performed_at <= ?1 AND (l.performed_at < ?1 OR l.id < ?2)"
                                  " ORDER BY l.performed_at DESC, l.id DESC LIMIT ?3";
  if (!after_performed) return TRY(c.query(first, db::decode_row<MaintenanceLogRow>, limit));
  return TRY(c.query(next, db::decode_row<MaintenanceLogRow>, *after_performed, after_id, limit));
}

Result<MaintenanceLogRow> get_maintenance_log_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = std::string(kSelect) + " WHERE l.id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<MaintenanceLogRow>, id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_maintenance_log(db::Connection& c, const models::CreateMaintenanceLog& l, int64_t created_by) {
  TRY(c.execute(
      "INSERT INTO maintenance_logs (equipment_id, storage_unit_id, maintenance_type, description, performed_by, "
      "performed_at, scheduled_date, next_due_date, cost, parts_replaced, notes, created_by) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      l.equipment_id, l.storage_unit_id, l.maintenance_type, l.description, l.performed_by, l.performed_at,
      l.scheduled_date, l.next_due_date, l.cost, l.parts_replaced, l.notes, created_by));
  return c.last_insert_rowid();
}

Result<int64_t> update_maintenance_log(db::Connection& c, const models::UpdateMaintenanceLog& l) {
  return TRY(c.execute(
      "UPDATE maintenance_logs SET equipment_id = ?, storage_unit_id = ?, maintenance_type = ?, description = ?, "
      "performed_by = ?, performed_at = ?, scheduled_date = ?, next_due_date = ?, cost = ?, parts_replaced = ?, "
      "notes = ? WHERE id = ?",
      l.equipment_id, l.storage_unit_id, l.maintenance_type, l.description, l.performed_by, l.performed_at,
      l.scheduled_date, l.next_due_date, l.cost, l.parts_replaced, l.notes, l.id));
}

Result<int64_t> delete_maintenance_log(db::Connection& c, int64_t id) {
  return TRY(c.execute("DELETE FROM maintenance_logs WHERE id = ?", id));
}

Result<int64_t> count_due_maintenance_logs(db::Connection& c, const std::string& date) {
  // A later log of the same target replaces the earlier one's due date. Each target's latest log
  // (the latest performed_at, then the highest id) is the last entry of its range in
  // idx_maintenance_logs_latest, which also holds its due date; DISTINCT and IS take a missing
  // equipment or unit as a target of its own. Each due date is read once (MATERIALIZED), not once
  // per condition.
  static const std::string sql =
      "WITH d AS MATERIALIZED (SELECT (SELECT l.next_due_date FROM maintenance_logs l INDEXED BY "
      "idx_maintenance_logs_latest WHERE l.equipment_id IS t.equipment_id AND l.storage_unit_id IS t.storage_unit_id "
      "AND l.maintenance_type IS t.maintenance_type ORDER BY l.performed_at DESC, l.id DESC LIMIT 1) AS due "
      "FROM (SELECT DISTINCT equipment_id, storage_unit_id, maintenance_type FROM maintenance_logs INDEXED BY "
      "idx_maintenance_logs_latest) t) SELECT COUNT(*) FROM d WHERE due IS NOT NULL AND due <> '' AND due <= ?";
  auto n = TRY(c.query_optional(
      sql, [](const db::Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }, date));
  return n.value_or(0);
}

}  // namespace mirelva::repositories::maintenance_log_repository
