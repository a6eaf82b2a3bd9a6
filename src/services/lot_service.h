// Reads of single lots for the pages and the LAN devices.
#pragma once

#include <cstdint>

#include "core/errors.h"
#include "db/database.h"
#include "models/lot_models.h"

namespace mirelva::services::lot_service {

// The lot on a pooled connection; an id naming no row is a Database failure.
Result<models::DbLot> get_lot_by_id(db::Pool& pool, int64_t lot_id);

}  // namespace mirelva::services::lot_service
