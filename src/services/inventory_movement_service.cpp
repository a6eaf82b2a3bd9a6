#include "services/inventory_movement_service.h"

#include "repositories/inventory_repository.h"
#include "util/text.h"

namespace mirelva::services::inventory_movement_service {
namespace repo = repositories::inventory_repository;

Result<std::vector<models::WarehouseSituationDto>> get_warehouse_situation(db::Pool& pool) {
  // One read transaction: the foods' kept sums and the lots added to them come from the same
  // state of the file.
  auto tx = TRY(pool.begin());
  return repo::get_warehouse_situation(tx.conn());
}

Result<std::vector<models::WarehouseDetailDto>> get_warehouse_detail(db::Pool& pool, const std::string& gtin) {
  auto c = TRY(pool.acquire());
  return repo::get_warehouse_detail(*c, std::string(util::trim_ascii(gtin)));
}

}  // namespace mirelva::services::inventory_movement_service
