// LAN routes of the warehouse views of received lots.
#include "models/inventory_models.h"
#include "services/inventory_movement_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::warehouse {
namespace {
namespace service = services::inventory_movement_service;

Result<std::vector<models::WarehouseSituationDto>> get_warehouse(const WebState& s) {
  return service::get_warehouse_situation(*s.pool);
}

// GET /api/warehouse/detail?gtin=...: the key is required and read only after the token.
Result<std::vector<models::WarehouseDetailDto>> get_warehouse_detail(const WebState& s,
                                                                     Query<std::string, "gtin"> gtin) {
  return service::get_warehouse_detail(*s.pool, gtin.value);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/warehouse", bearer_cached, get_warehouse);
MIRELVA_ROUTE(GET, "/api/warehouse/detail", bearer, get_warehouse_detail);

}  // namespace mirelva::web::handlers::warehouse
