// Temperature incidents: saving an incident with the transfers and write-offs of the placements
// of its unit, and correcting its head data. Every write runs in one transaction with one audit
// row for the acting user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/temperature_incident_models.h"

namespace mirelva::services::temperature_incident_service {

inline constexpr std::string_view kSavedText = "Dati inseriti correttamente";
inline constexpr std::string_view kDeletedText = "Anomalia eliminata e inventario ripristinato";

// Every incident, newest `detected_at` first (byte order), then newest id; each with one detail
// per transfer ("trasferito", to its destination) and per write-off ("eliminato") it recorded,
// by lot number. One statement, grouped in memory.
Result<std::vector<models::TemperatureIncidentWithLots>> get_incidents(db::Pool& pool);

// Records the incident and, in the same transaction, closes every placement the transfers name
// (each moves whole, split over its destinations, which open new placements dated `p.date`) and
// every placement the wastes name (written off whole with a 'waste' movement). Every named
// placement must be open and in the origin unit, every destination an existing other unit; the
// transfers of a placement must add up to its quantity within 0.001. Any refusal writes nothing.
// The incident records the ids of what it closed, opened and wrote.
Result<std::string> save_incident(db::Pool& pool, Acting by, const models::TemperatureIncidentDto& p);
// Changes temperature, description and corrective action of the incident `p.id`; the action
// "other_action" needs an incident without lots, "transfer_food_action" one with lots.
Result<std::string> update_incident(db::Pool& pool, Acting by, const models::UpdateTemperatureIncidentDto& p);
// Undoes what the incident changed and deletes it, in one transaction: each placement it closed
// is reopened while it is still closed at the incident's date, the placements its transfers
// opened are deleted, its write-off movements are deleted. Refused (Validation, nothing changed)
// when a placement a transfer opened is gone or closed: the lot has moved on since. The audit log
// keeps the incident's rows and gains one "DELETE" row. NotFound when there is no such incident.
Result<std::string> delete_temperature_incident(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::temperature_incident_service
