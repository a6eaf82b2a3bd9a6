#include "repositories/temperature_incident_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::temperature_incident_repository {

using models::TemperatureIncident;

Result<int64_t> create_incident(db::Connection& c, int64_t storage_unit_id, const std::string& detected_at,
                                const std::string& resolved_at, double detected_temperature,
                                const std::string& description, const std::string& corrective_action,
                                int64_t responsible_user_id) {
  TRY_DB(c.execute(
      "INSERT INTO temperature_incidents (storage_unit_id, detected_at, resolved_at, detected_temperature, "
      "description, corrective_action, responsible_user_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
      storage_unit_id, detected_at, resolved_at, detected_temperature, description, corrective_action,
      responsible_user_id));
  return c.last_insert_rowid();
}

Result<TemperatureIncident> get_incident_by_id(db::Connection& c, int64_t id) {
  static const std::string sql =
      "SELECT " + db::columns<TemperatureIncident>() + " FROM temperature_incidents WHERE id = ?";
  auto row = TRY_DB(c.query_optional(sql, db::decode_row<TemperatureIncident>, id));
  if (!row) return std::unexpected(AppError::not_found());
  return std::move(*row);
}

Result<int64_t> update_incident(db::Connection& c, int64_t id, double detected_temperature,
                                const std::string& description, const std::string& corrective_action) {
  return TRY_DB(c.execute(
      "UPDATE temperature_incidents SET detected_temperature = ?, description = ?, corrective_action = ? WHERE id = ?",
      detected_temperature, description, corrective_action, id));
}

Result<void> delete_incident(db::Connection& c, int64_t id) {
  TRY_DB(c.execute("DELETE FROM temperature_incidents WHERE id = ?", id));
  return {};
}

}  // namespace mirelva::repositories::temperature_incident_repository
