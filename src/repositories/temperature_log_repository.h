// SQL of the temperature readings (`temperature_logs`).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/temperature_log_models.h"

namespace mirelva::repositories::temperature_log_repository {

// Every reading (or, with `limit`, at most that many after the first `offset`), `recorded_at`
// descending as text, equal times by descending id: the columns of TemperatureLog, handed to
// `visit` as they are read (its texts are valid until it returns).
Result<void> for_each_temperature_log(db::Connection& c, std::optional<std::pair<int64_t, int64_t>> offset_limit,
                                      const std::function<DbResult<void>(const db::Row&)>& visit);
// At most `limit` readings in that order that follow the reading `after` (from the first when
// null), handed to `visit` the same way.
Result<void> for_each_temperature_log_after(db::Connection& c, const models::TemperatureLogListKey* after,
                                            int64_t limit, const std::function<DbResult<void>(const db::Row&)>& visit);
// Every reading (what the list's text is sized for).
Result<int64_t> count_temperature_logs(db::Connection& c);
// The reading `id`; NotFound when there is none.
Result<models::TemperatureLog> get_temperature_log_by_id(db::Connection& c, int64_t id);
// Inserts the payload's five columns; gives the new id.
Result<int64_t> insert_temperature_log(db::Connection& c, const models::TemperatureLogFromFE& p);
// Replaces the five columns of the reading `p.id`.
Result<void> update_temperature_log(db::Connection& c, const models::TemperatureLogFromFE& p);
Result<void> delete_temperature_log(db::Connection& c, int64_t id);

// ---- dashboard
// Readings from `start` on ("%Y-%m-%d", compared as text) within their unit's bounds (bounds
// included) and outside them; a NULL bound takes part in neither comparison, a reading of a unit
// without a row in neither count.
struct RangeCompliance {
  int64_t in_range = 0;
  int64_t out_of_range = 0;
};
Result<RangeCompliance> get_range_compliance(db::Connection& c, const std::string& start);
}  // namespace mirelva::repositories::temperature_log_repository
