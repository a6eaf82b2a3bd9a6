// The warehouse views of received lots, for the receiving page and the LAN devices.
#pragma once

#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/inventory_models.h"

namespace mirelva::services::inventory_movement_service {

Result<std::vector<models::WarehouseSituationDto>> get_warehouse_situation(db::Pool& pool);
// The GTIN is used as given (not trimmed); a GTIN of no food gives no rows.
Result<std::vector<models::WarehouseDetailDto>> get_warehouse_detail(db::Pool& pool, const std::string& gtin);

}  // namespace mirelva::services::inventory_movement_service
