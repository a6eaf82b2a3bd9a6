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
#include "models/json_writer.h"
#include "models/list_page.h"
#include "models/temperature_log_models.h"

namespace mirelva::services::temperature_log_service {

inline constexpr std::string_view kSavedText = "Dati salvati correttamente";
inline constexpr std::string_view kUpdatedText = "Dati aggiornati correttamente";
inline constexpr std::string_view kDeletedText = "Dati eliminati correttamente";

// Every reading, newest `recorded_at` first (as text, equal times by descending id), each with
// its unit's code, name, types and limits ("?", "?", "?", null, null when the unit is gone; "?"
// for a unit without types) and its recorder's "first last" ("?" unless an active user): the JSON
// text of a list of TemperatureLogWithStorage, each reading written as it is read.
Result<models::JsonText> get_temperatures(db::Pool& pool);
// At most `limit` readings of that list that follow the reading `after` (from the first when
// null), read in one short read of their own: the list read a page at a time.
Result<models::TextPage<models::TemperatureLogListKey>> get_temperatures_after(
    db::Pool& pool, const models::TemperatureLogListKey* after, int64_t limit);
// One page of that list, in its order: at most `limit` readings (1 ... kMaxReadingsPerPage,
// required) after the first `offset` (0 or more, 0 when absent). Validation for a missing limit
// or a limit or offset out of range.
inline constexpr int64_t kMaxReadingsPerPage = 1000;
Result<models::JsonText> get_temperatures_page(db::Pool& pool, std::optional<int64_t> offset,
                                               std::optional<int64_t> limit);
// `p.id` 0 adds a reading; any other id replaces that reading whole (NotFound when there is
// none, nothing written). The audit row is `by`'s; the recorder is stored as sent.
Result<std::string> save_temperature(db::Pool& pool, Acting by, const models::TemperatureLogFromFE& p);
// NotFound when there is no such reading.
Result<std::string> delete_temperature(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::temperature_log_service
