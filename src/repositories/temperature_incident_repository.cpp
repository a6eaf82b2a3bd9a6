/*
 * Stores temperature incidents and reads them back, either as single records or as a flat list
 * joined with units, users, lots and transfers. The list repeats incident data on several rows,
 * and its order lets a caller rebuild the nesting in one pass. Updates touch only the descriptive
 * fields, so the unit, the times and the responsible user stay as created.
 */
#include "repositories/temperature_incident_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::temperature_incident_repository {

using models::TemperatureIncident;

// Gives one row per transfer, or one for a lot without transfers, or one for an incident without
// lots. An incident with lot A moved in two transfers and lot B in none gives three rows. A's
// `closed_quantity` appears on two of them, so a total must take it once per `incident_lot_id`.
Result<std::vector<IncidentListRow>> get_incident_list_rows(db::Connection& c) {
  static constexpr std::string_view sql =
      "SELECT ti.id, ti.detected_at, ti.resolved_at, ti.storage_unit_id, su.code, su.name, ti.detected_temperature, "
      "ti.description, ti.corrective_action, u.id, u.first_name, u.last_name, il.id, il.lot_id, l.number, f.name, "
      "uom.symbol, il.evaluation_result, il.quantity, tr.id, tr.quantity, sd.name, sd.code "
      "FROM temperature_incidents ti "
      "LEFT JOIN storage_units su ON su.id = ti.storage_unit_id "
      "LEFT JOIN users u ON u.id = ti.responsible_user_id "
      "LEFT JOIN temperature_incident_lots il ON il.incident_id = ti.id "
      "LEFT JOIN lots l ON l.id = il.lot_id "
      "LEFT JOIN foods f ON f.id = l.food_id "
      "LEFT JOIN units_of_measure uom ON uom.id = l.unit_of_measure_id "
      "LEFT JOIN temperature_incident_transfers tr ON tr.incident_lot_id = il.id "
      "LEFT JOIN storage_units sd ON sd.id = tr.storage_unit_id "
      "ORDER BY ti.detected_at DESC, ti.id DESC, l.number, il.id, tr.id";
  // Columns are read by position because names such as `id`, `name` and `code` occur several times
  // in the select. Adding or moving a column there means renumbering the indexes here.
  return TRY(c.query(sql, [](const db::Row& r) -> DbResult<IncidentListRow> {
    IncidentListRow x;
    x.id = r.int64(0);
    x.detected_at = r.text(1);
    x.resolved_at = r.opt_text(2);
    x.storage_unit_id = r.int64(3);
    x.storage_code = r.text(4);
    x.storage_name = r.text(5);
    x.detected_temperature = r.real(6);
    x.description = r.text(7);
    x.corrective_action = r.opt_text(8);
    // The joined user id shows whether a user was found. Without this test, a missing user could
    // give a name made of just the separating blank.
    if (!r.is_null(9)) x.operator_name = r.text(10) + " " + r.text(11);
    // Null marks an incident without lots; check it before using the lot fields below.
    x.incident_lot_id = r.opt_int64(12);
    x.lot_id = r.int64(13);
    x.lot_number = r.text(14);
    x.food_name = r.text(15);
    x.unit_symbol = r.text(16);
    x.evaluation_result = r.text(17);
    x.closed_quantity = r.real(18);
    // Null marks a row without a transfer, so the quantity and destination that follow mean
    // nothing then.
    x.transfer_id = r.opt_int64(19);
    x.transfer_quantity = r.real(20);
    x.to_storage_name = r.opt_text(21);
    x.to_storage_code = r.opt_text(22);
    return x;
  }));
}

Result<int64_t> create_incident(db::Connection& c, int64_t storage_unit_id, const std::string& detected_at,
                                const std::string& resolved_at, double detected_temperature,
                                const std::string& description, const std::string& corrective_action,
                                int64_t responsible_user_id) {
  TRY(
      c.execute("INSERT INTO temperature_incidents (storage_unit_id, detected_at, resolved_at, detected_temperature, "
                "description, corrective_action, responsible_user_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                storage_unit_id, detected_at, resolved_at, detected_temperature, description, corrective_action,
                responsible_user_id));
  return c.last_insert_rowid();
}

Result<TemperatureIncident> get_incident_by_id(db::Connection& c, int64_t id) {
  static const std::string sql =
      "SELECT " + db::columns<TemperatureIncident>() + " FROM temperature_incidents WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<TemperatureIncident>, id));
  // Reports the application's own not-found error, not the database's row-not-found error.
  if (!row) return std::unexpected(AppError::not_found());
  return std::move(*row);
}

// The result is 0 when the id matches no incident; that is not an error.
Result<int64_t> update_incident(db::Connection& c, int64_t id, double detected_temperature,
                                const std::string& description, const std::string& corrective_action) {
  return TRY(c.execute(
      "UPDATE temperature_incidents SET detected_temperature = ?, description = ?, corrective_action = ? WHERE id = ?",
      detected_temperature, description, corrective_action, id));
}

// The statement names only the incident row; the incident's lots and transfers have their own
// delete in the incident lot repository.
Result<void> delete_incident(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM temperature_incidents WHERE id = ?", id));
  return {};
}

// An open incident may be stored with a null or an empty `resolved_at`. create_incident takes a
// plain string, which cannot express null, so testing for null alone would miss the empty ones.
Result<int64_t> count_open_incidents(db::Connection& c) {
  auto n =
      TRY(c.query_optional("SELECT COUNT(*) FROM temperature_incidents WHERE resolved_at IS NULL OR resolved_at = ''",
                           [](const db::Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }));
  return n.value_or(0);
}

}  // namespace mirelva::repositories::temperature_incident_repository
