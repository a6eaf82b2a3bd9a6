// Temperature readings: the list joined with the units and the recorders, the save (a new
// reading or the whole replacement of one) and the delete. Every write runs in one transaction
// with one audit row for the acting user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/temperature_log_models.h"

namespace mirelva::services::temperature_log_service {

inline constexpr std::string_view kSavedText = "Dati salvati correttamente";
inline constexpr std::string_view kUpdatedText = "Dati aggiornati correttamente";
inline constexpr std::string_view kDeletedText = "Dati eliminati correttamente";

// Every reading, newest `recorded_at` first (as text), each with its unit's code, name, types
// and limits ("?", "?", "?", null, null when the unit is gone; "?" for a unit without types) and
// its recorder's "first last" ("?" unless an active user). Four statements, joined in memory.
Result<std::vector<models::TemperatureLogWithStorage>> get_temperatures(db::Pool& pool);
// `p.id` 0 adds a reading; any other id replaces that reading whole (NotFound when there is
// none, nothing written). The audit row is `by`'s; the recorder is stored as sent.
Result<std::string> save_temperature(db::Pool& pool, Acting by, const models::TemperatureLogFromFE& p);
// NotFound when there is no such reading.
Result<std::string> delete_temperature(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::temperature_log_service
