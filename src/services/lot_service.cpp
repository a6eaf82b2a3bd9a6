/*
 * Takes a pooled connection and hands the lookup to the lot repository, passing a failed acquire
 * up.
 */
#include "services/lot_service.h"

#include "repositories/lot_repository.h"

namespace mirelva::services::lot_service {

Result<models::DbLot> get_lot_by_id(db::Pool& pool, int64_t lot_id) {
  auto c = TRY(pool.acquire());
  return repositories::lot_repository::get_lot_by_id(*c, lot_id);
}

}  // namespace mirelva::services::lot_service
