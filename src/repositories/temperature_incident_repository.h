// SQL of the temperature incidents (`temperature_incidents`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/temperature_incident_models.h"

namespace mirelva::repositories::temperature_incident_repository {

// One row of the incident list: an incident with its unit and operator, and one of its closed
// placements (lot fields empty when it has none) with one of its transfers (when it has any).
struct IncidentListRow {
  int64_t id = 0;
  std::string detected_at;
  std::optional<std::string> resolved_at;
  int64_t storage_unit_id = 0;
  std::string storage_code;  // "" when the unit row is missing
  std::string storage_name;
  double detected_temperature = 0;
  std::string description;
  std::optional<std::string> corrective_action;
  std::optional<std::string> operator_name;  // none when the user row is missing
  std::optional<int64_t> incident_lot_id;    // none when the incident closed nothing
  int64_t lot_id = 0;
  std::string lot_number;
  std::string food_name;
  std::string unit_symbol;
  std::string evaluation_result;
  double closed_quantity = 0;
  std::optional<int64_t> transfer_id;
  double transfer_quantity = 0;
  std::optional<std::string> to_storage_name;
  std::optional<std::string> to_storage_code;
};

// Every incident, `detected_at` descending (byte order), then id descending; within one, its
// closed placements by lot number, then as recorded, each with its transfers as recorded.
Result<std::vector<IncidentListRow>> get_incident_list_rows(db::Connection& c);

// Inserts an incident; `id` and `created_at` are the database's. Gives the new id.
Result<int64_t> create_incident(db::Connection& c, int64_t storage_unit_id, const std::string& detected_at,
                                const std::string& resolved_at, double detected_temperature,
                                const std::string& description, const std::string& corrective_action,
                                int64_t responsible_user_id);
// The incident `id`; NotFound when there is none.
Result<models::TemperatureIncident> get_incident_by_id(db::Connection& c, int64_t id);
// Sets temperature, description and corrective action; gives the number of changed rows.
Result<int64_t> update_incident(db::Connection& c, int64_t id, double detected_temperature,
                                const std::string& description, const std::string& corrective_action);
Result<void> delete_incident(db::Connection& c, int64_t id);

// ---- dashboard
// Incidents not resolved (resolved_at NULL or '').
Result<int64_t> count_open_incidents(db::Connection& c);
}  // namespace mirelva::repositories::temperature_incident_repository
