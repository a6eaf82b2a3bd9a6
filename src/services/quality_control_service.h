// Quality controls of own-production lots: validation of an entry, recording, update, deletion
// and the reads. The inspector of a write is always the acting user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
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
Result<std::vector<models::QualityControlDetail>> get_qcs(db::Pool& pool);
Result<models::QualityControlDetail> get_qc_by_id(db::Pool& pool, int64_t qc_id);

}  // namespace mirelva::services::quality_control_service
