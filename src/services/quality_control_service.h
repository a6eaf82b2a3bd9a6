// Quality controls of own-production lots: validation of an entry, recording, update, deletion
// and the reads. The inspector of a write is always the acting user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/json_writer.h"
#include "models/list_page.h"
#include "models/quality_control_models.h"

namespace mirelva::services::quality_control_service {

// The tests an entry must pass against its lot and the lot's stock, on the caller's transaction.
// `own_waste` is the waste this entry already booked on the lot (0 for a new entry): an update
// checks against the stock as it was before the entry.
Result<void> validate_qc_lot(db::Connection& c, const models::InternalQcLotDto& entry, double own_waste = 0);
Result<std::string> create_qc(db::Pool& pool, models::InternalQcDto qc, Acting by);
Result<std::string> update_qc(db::Pool& pool, models::InternalQcDto qc, Acting by);
// Stores one entry, replaces its issues and its waste; gives the entry id.
Result<int64_t> save_qc_lot(db::Connection& c, const models::InternalQcLotDto& entry, int64_t qc_id, Acting by);
Result<std::string> delete_qc(db::Pool& pool, int64_t qc_id, Acting by);
// Every control with its entries and their issues, as the JSON text of a list of
// QualityControlDetail: newest inspection date first, equal dates by descending id, entries and
// issues by ascending id.
Result<models::JsonText> get_qcs(db::Pool& pool);
// At most `limit` controls of that list, with their entries and issues, that follow the control
// `after` (from the first when null), read in one short read of their own.
Result<models::TextPage<models::QualityControlListKey>> get_qcs_after(db::Pool& pool,
                                                                      const models::QualityControlListKey* after,
                                                                      int64_t limit);
// One page of that list, in its order: at most `limit` controls (1 ... kMaxQcsPerPage, required)
// after the first `offset` (0 or more, 0 when absent). Validation for a missing limit or a limit
// or offset out of range.
inline constexpr int64_t kMaxQcsPerPage = 1000;
Result<models::JsonText> get_qcs_page(db::Pool& pool, std::optional<int64_t> offset, std::optional<int64_t> limit);
Result<models::QualityControlDetail> get_qc_by_id(db::Pool& pool, int64_t qc_id);

}  // namespace mirelva::services::quality_control_service
