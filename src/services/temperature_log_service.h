// Temperature readings: the list joined with the units and the recorders, the save (a new
// reading or the whole replacement of one) and the delete. Every write runs in one transaction
// with one audit row for the acting user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/temperature_log_models.h"

namespace mirelva::services::temperature_log_service {

inline constexpr std::string_view kSavedText = "Dati salvati correttamente";
inline constexpr std::string_view kUpdatedText = "Dati aggiornati correttamente";
inline constexpr std::string_view kDeletedText = "Dati eliminati correttamente";

// The reading list: the readings in list order and what they join to, by id. Its JSON text is
// the array of TemperatureLogWithStorage objects, each built as it is written, so that hundreds
// of thousands of readings are never held twice.
class TemperatureListing {
 public:
  struct Unit {
    std::string code, name;
    std::optional<double> min_temperature, max_temperature;
  };
  TemperatureListing(std::vector<models::TemperatureLog> logs, std::unordered_map<int64_t, Unit> units,
                     std::unordered_map<int64_t, std::string> types, std::unordered_map<int64_t, std::string> users)
      : logs_(std::move(logs)), units_(std::move(units)), types_(std::move(types)), users_(std::move(users)) {}

  std::size_t size() const { return logs_.size(); }
  void write_json_to(std::string& out) const;

 private:
  // Fills `w` (its strings reuse their capacity) with row i.
  void fill(std::size_t i, models::TemperatureLogWithStorage& w) const;
  std::vector<models::TemperatureLog> logs_;
  std::unordered_map<int64_t, Unit> units_;
  std::unordered_map<int64_t, std::string> types_;  // the unit's type names joined with ", "
  std::unordered_map<int64_t, std::string> users_;  // "first last" of the active users
};

// Every reading, newest `recorded_at` first (as text), each with its unit's code, name, types
// and limits ("?", "?", "?", null, null when the unit is gone; "?" for a unit without types) and
// its recorder's "first last" ("?" unless an active user). Four statements, joined in memory.
Result<TemperatureListing> get_temperatures(db::Pool& pool);
// `p.id` 0 adds a reading; any other id replaces that reading whole (NotFound when there is
// none, nothing written). The audit row is `by`'s; the recorder is stored as sent.
Result<std::string> save_temperature(db::Pool& pool, Acting by, const models::TemperatureLogFromFE& p);
// NotFound when there is no such reading.
Result<std::string> delete_temperature(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::temperature_log_service
