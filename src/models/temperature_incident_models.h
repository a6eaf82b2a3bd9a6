// Temperature incidents: the payloads of a save and of an update, the stored rows of an incident,
// of the placements it closed and of the placements its transfers opened, and the listed
// incident with its details.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/payload.h"

namespace mirelva::models {

// One moved share of a placement.
struct TemperatureIncidentTransferDto {
  int64_t lot_storage_id = 0;
  double quantity = 0;
  int64_t to_device = 0;
};
MIRELVA_PAYLOAD(TemperatureIncidentTransferDto, lot_storage_id, quantity, to_device);

// One placement written off whole.
struct TemperatureIncidentWasteDto {
  int64_t lot_storage_id = 0;
};
MIRELVA_PAYLOAD(TemperatureIncidentWasteDto, lot_storage_id);

// The payload of a save. `operator_id` is the responsible user, stored as sent; it is not the
// acting user. `reporting_type` is only logged.
struct TemperatureIncidentDto {
  int32_t reporting_type = 0;
  std::string date;
  int64_t operator_id = 0;
  int64_t origin_storage_id = 0;
  double detected_temperature = 0;
  std::string corrective_actions;
  std::optional<std::string> note;
  std::vector<TemperatureIncidentTransferDto> transfers;
  std::vector<TemperatureIncidentWasteDto> wastes;
};
MIRELVA_PAYLOAD(TemperatureIncidentDto, reporting_type, date, operator_id, origin_storage_id, detected_temperature,
                corrective_actions, note, transfers, wastes);

// The payload of an update: the head data only.
struct UpdateTemperatureIncidentDto {
  int64_t id = 0;
  double detected_temperature = 0;
  std::string corrective_action;
  std::optional<std::string> note;
};
MIRELVA_PAYLOAD(UpdateTemperatureIncidentDto, id, detected_temperature, corrective_action, note);

// A `temperature_incidents` row; NULLs of the plain fields read as 0 or "".
struct TemperatureIncident {
  int64_t id = 0;
  int64_t storage_unit_id = 0;
  std::string detected_at;
  std::optional<std::string> resolved_at;
  double detected_temperature = 0;
  std::string description;
  std::optional<std::string> corrective_action;
  std::optional<int64_t> responsible_user_id;
  std::string created_at;
};
MIRELVA_PAYLOAD(TemperatureIncident, id, storage_unit_id, detected_at, resolved_at, detected_temperature, description,
                corrective_action, responsible_user_id, created_at);

// A placement an incident closed: "trasferito" (see its transfers) or "eliminato" (written off by
// the movement `movement_id`), with the placement's quantity when closed.
struct TemperatureIncidentLot {
  int64_t id = 0;
  int64_t incident_id = 0;
  int64_t lot_id = 0;
  std::optional<std::string> evaluation_result;
  int64_t lot_storage_id = 0;
  double quantity = 0;
  std::optional<int64_t> movement_id;
};
MIRELVA_PAYLOAD(TemperatureIncidentLot, id, incident_id, lot_id, evaluation_result, lot_storage_id, quantity,
                movement_id);

// A placement a transfer opened on `storage_unit_id`.
struct TemperatureIncidentTransfer {
  int64_t id = 0;
  int64_t incident_lot_id = 0;
  int64_t lot_storage_id = 0;
  int64_t storage_unit_id = 0;
  double quantity = 0;
};
MIRELVA_PAYLOAD(TemperatureIncidentTransfer, id, incident_lot_id, lot_storage_id, storage_unit_id, quantity);

// One listed detail: a transfer of a closed placement, or its write-off.
struct TemperatureIncidentLotDetail {
  int64_t lot_id = 0;
  std::string lot_number;
  std::string food_name;
  std::string action;
  double quantity = 0;
  std::string unit_symbol;
  std::string from_storage_name;
  std::string from_storage_code;
  std::optional<std::string> to_storage_name;
  std::optional<std::string> to_storage_code;
};
MIRELVA_PAYLOAD(TemperatureIncidentLotDetail, lot_id, lot_number, food_name, action, quantity, unit_symbol,
                from_storage_name, from_storage_code, to_storage_name, to_storage_code);

// One listed incident with its details.
struct TemperatureIncidentWithLots {
  int64_t id = 0;
  std::string detected_at;
  std::optional<std::string> resolved_at;
  int64_t origin_storage_id = 0;
  std::string origin_storage_code;
  std::string origin_storage_name;
  double detected_temperature = 0;
  std::string description;
  std::optional<std::string> corrective_action;
  std::string operator_name;
  int32_t lots_count = 0;
  int32_t transfers_count = 0;
  int32_t wastes_count = 0;
  std::vector<TemperatureIncidentLotDetail> lot_details;
};
MIRELVA_PAYLOAD(TemperatureIncidentWithLots, id, detected_at, resolved_at, origin_storage_id, origin_storage_code,
                origin_storage_name, detected_temperature, description, corrective_action, operator_name, lots_count,
                transfers_count, wastes_count, lot_details);

}  // namespace mirelva::models
