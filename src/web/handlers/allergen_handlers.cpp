// LAN route of the allergen catalogue.
#include "models/allergen_models.h"
#include "services/allergen_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::allergen {
namespace {

Result<std::vector<models::DbAllergen>> get_allergens(const WebState& s) {
  return services::allergen_service::get_allergens(*s.pool);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/allergens", bearer, get_allergens);

}  // namespace mirelva::web::handlers::allergen
