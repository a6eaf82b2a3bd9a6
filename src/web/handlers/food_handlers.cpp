// LAN routes of the foods: the list with allergens and the food edit.
#include "models/food_models.h"
#include "services/company_service.h"
#include "services/food_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::food {
namespace {
namespace service = services::food_service;

Result<std::vector<models::FoodDto>> get_foods(const WebState& s) { return service::get_foods(*s.pool); }

Result<std::string> put_food(const WebState& s, Body<models::FoodDto> body) {
  TRY(service::update_outer_food(*s.pool, *body));
  return std::string(services::company_service::kSavedText);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/foods", bearer_cached, get_foods);
MIRELVA_ROUTE(PUT, "/api/foods", bearer, put_food);

}  // namespace mirelva::web::handlers::food
