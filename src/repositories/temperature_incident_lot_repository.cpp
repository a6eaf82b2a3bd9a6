/*
 * Records what a temperature incident did to lots, in two levels: incident lots hang on the
 * incident, and transfers hang on an incident lot. Writing goes from the top down, since a
 * transfer needs the id returned for its incident lot. Deleting goes the other way.
 */
#include "repositories/temperature_incident_lot_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::temperature_incident_lot_repository {

using models::TemperatureIncidentLot;
using models::TemperatureIncidentTransfer;

// The returned id is the parent key for create_incident_transfer. An empty `movement_id` means
// that no movement is linked to this closed placement.
Result<int64_t> create_incident_lot(db::Connection& c, int64_t incident_id, int64_t lot_id,
                                    std::string_view evaluation_result, int64_t lot_storage_id, double quantity,
                                    std::optional<int64_t> movement_id) {
  TRY(c.execute(
      "INSERT INTO temperature_incident_lots (incident_id, lot_id, evaluation_result, lot_storage_id, quantity, "
      "movement_id) VALUES (?, ?, ?, ?, ?, ?)",
      incident_id, lot_id, std::string(evaluation_result), lot_storage_id, quantity, movement_id));
  return c.last_insert_rowid();
}

// One incident lot can take several transfers, one call for each placement opened.
Result<void> create_incident_transfer(db::Connection& c, int64_t incident_lot_id, int64_t lot_storage_id,
                                      int64_t storage_unit_id, double quantity) {
  TRY(c.execute(
      "INSERT INTO temperature_incident_transfers (incident_lot_id, lot_storage_id, storage_unit_id, quantity) "
      "VALUES (?, ?, ?, ?)",
      incident_lot_id, lot_storage_id, storage_unit_id, quantity));
  return {};
}

Result<int64_t> count_incident_lots(db::Connection& c, int64_t incident_id) {
  auto n = TRY(c.query_optional(
      "SELECT COUNT(*) FROM temperature_incident_lots WHERE incident_id = ?",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, incident_id));
  return n.value_or(0);
}

Result<std::vector<TemperatureIncidentLot>> get_incident_lots(db::Connection& c, int64_t incident_id) {
  static const std::string sql = "SELECT " + db::columns<TemperatureIncidentLot>() +
                                 " FROM temperature_incident_lots WHERE incident_id = ? ORDER BY id";
  return TRY(c.query(sql, db::decode_row<TemperatureIncidentLot>, incident_id));
}

Result<std::vector<TemperatureIncidentTransfer>> get_incident_transfers(db::Connection& c, int64_t incident_id) {
  // Transfers carry no incident id in this query's filter; they are reached through their incident
  // lot. The `t` prefix is needed because both tables have columns such as `id` and `quantity`,
  // which would be ambiguous unqualified.
  static const std::string sql = "SELECT " + db::columns<TemperatureIncidentTransfer>("t") +
                                 " FROM temperature_incident_lots il "
                                 "JOIN temperature_incident_transfers t ON t.incident_lot_id = il.id "
                                 "WHERE il.incident_id = ? ORDER BY t.id";
  return TRY(c.query(sql, db::decode_row<TemperatureIncidentTransfer>, incident_id));
}

Result<void> delete_incident_lots(db::Connection& c, int64_t incident_id) {
  // The transfers must go first: the subquery finds them through the incident lots, and with those
  // already deleted it would match nothing.
  TRY(
      c.execute("DELETE FROM temperature_incident_transfers WHERE incident_lot_id IN "
                "(SELECT id FROM temperature_incident_lots WHERE incident_id = ?)",
                incident_id));
  // This is a second, separate statement. If it fails, the transfers are already deleted unless
  // the caller's transaction rolls them back.
  TRY(c.execute("DELETE FROM temperature_incident_lots WHERE incident_id = ?", incident_id));
  return {};
}

}  // namespace mirelva::repositories::temperature_incident_lot_repository
