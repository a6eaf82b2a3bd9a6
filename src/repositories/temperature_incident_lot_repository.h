// SQL of what an incident changed: the placements it closed (`temperature_incident_lots`) and
// the placements its transfers opened (`temperature_incident_transfers`).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/temperature_incident_models.h"

namespace mirelva::repositories::temperature_incident_lot_repository {

// Records a closed placement of the incident; gives the new row's id.
Result<int64_t> create_incident_lot(db::Connection& c, int64_t incident_id, int64_t lot_id,
                                    std::string_view evaluation_result, int64_t lot_storage_id, double quantity,
                                    std::optional<int64_t> movement_id);
// Records a placement opened by a transfer of the incident lot `incident_lot_id`.
Result<void> create_incident_transfer(db::Connection& c, int64_t incident_lot_id, int64_t lot_storage_id,
                                      int64_t storage_unit_id, double quantity);
// Number of closed placements recorded for the incident.
Result<int64_t> count_incident_lots(db::Connection& c, int64_t incident_id);
// The incident's closed placements, in the order they were recorded.
Result<std::vector<models::TemperatureIncidentLot>> get_incident_lots(db::Connection& c, int64_t incident_id);
// The placements opened by the incident's transfers, in the order they were recorded.
Result<std::vector<models::TemperatureIncidentTransfer>> get_incident_transfers(db::Connection& c, int64_t incident_id);
// Deletes the incident's transfers, then its incident lots.
Result<void> delete_incident_lots(db::Connection& c, int64_t incident_id);

}  // namespace mirelva::repositories::temperature_incident_lot_repository
