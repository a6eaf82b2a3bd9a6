/*
 * Serves the allergen catalogue by borrowing a pooled connection for one repository query; a
 * failed acquire returns first.
 */
#include "services/allergen_service.h"

#include "repositories/allergen_repository.h"

namespace mirelva::services::allergen_service {

Result<std::vector<models::DbAllergen>> get_allergens(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repositories::allergen_repository::get_all_allergens(*c);
}

}  // namespace mirelva::services::allergen_service
