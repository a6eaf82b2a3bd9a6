// Temperature readings of storage units: the stored row, the payload of a save and the row of
// the reading list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// A `temperature_logs` row as read back.
struct TemperatureLog {
  int64_t id = 0;
  int64_t storage_unit_id = 0;
  int64_t recorded_by_user_id = 0;
  std::string recorded_at;
  double temperature = 0;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(TemperatureLog, id, storage_unit_id, recorded_by_user_id, recorded_at, temperature, notes);

// Where a reading stands in the list's order: its time as stored and its id.
struct TemperatureLogListKey {
  std::string recorded_at;
  int64_t id = 0;
};

// The payload of a save: `id` 0 adds a reading, any other id replaces that reading whole. The
// recorder is a field of the reading, stored as sent; it is not the acting user.
struct TemperatureLogFromFE : TemperatureLog {};
MIRELVA_PAYLOAD(TemperatureLogFromFE, (TemperatureLog));

// One listed reading with its unit's data and its recorder's name.
struct TemperatureLogWithStorage : TemperatureLog {
  std::string storage_code;
  std::string storage_name;
  std::string storage_type;
  std::optional<double> storage_min_temperature;
  std::optional<double> storage_max_temperature;
  std::string recorded_by_user_name;
};
MIRELVA_PAYLOAD(TemperatureLogWithStorage, id, storage_unit_id, storage_code, storage_name, storage_type,
                storage_min_temperature, storage_max_temperature, recorded_by_user_id, recorded_by_user_name,
                recorded_at, temperature, notes);

}  // namespace mirelva::models
