// SQL of the temperature incidents (`temperature_incidents`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/temperature_incident_models.h"

namespace mirelva::repositories::temperature_incident_repository {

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

}  // namespace mirelva::repositories::temperature_incident_repository
