// The views of what production made: the warehouse of produced foods, their lots, a lot's
// movements and the lots a quality control can name.
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "services/own_food_service.h"

namespace mirelva::services::own_food_service {

Result<std::vector<models::ProducedFoodSummary>> get_production_warehouse(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repositories::lot_repository::get_production_warehouse(*c);
}

Result<std::vector<models::ProductionWarehouseLot>> get_production_warehouse_lots(db::Pool& pool, int64_t food_id) {
  auto c = TRY(pool.acquire());
  return repositories::lot_repository::get_production_warehouse_lots(*c, food_id);
}

Result<std::vector<models::ProductionLotMovement>> get_production_lot_movements(db::Pool& pool, int64_t lot_id) {
  auto c = TRY(pool.acquire());
  return repositories::inventory_repository::get_production_lot_movements(*c, lot_id);
}

Result<std::vector<models::ProductionQcLot>> get_production_qc_lots(db::Pool& pool, int64_t food_id) {
  auto c = TRY(pool.acquire());
  return repositories::lot_repository::get_production_qc_lots(*c, food_id);
}

}  // namespace mirelva::services::own_food_service
