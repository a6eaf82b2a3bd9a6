// LAN routes of gastronomy: menus, dishes with their cost, the recipe process lookups, food
// purchase prices and the production of a plan of dishes. Writes act as the token's owner. PUT
// of a menu changes the menu its body's `id` names: there is no id in the path.
#include "models/gastronomy_models.h"
#include "services/gastronomy_service.h"
#include "services/own_food_service.h"
#include "web/handlers/owner_company.h"
#include "web/route.h"

namespace mirelva::web::handlers::gastronomy {
namespace {
namespace service = services::gastronomy_service;

// ---- menus

Result<std::vector<models::MenuWithItems>> get_gastronomy_menus(const WebState& s) {
  return service::get_menus(*s.pool);
}

Result<models::MenuWithItems> post_gastronomy_menus(const WebState& s, Acting by, Body<models::MenuDto> body) {
  return service::create_menu(*s.pool, by, *body);
}

Result<models::MenuWithItems> put_gastronomy_menus(const WebState& s, Acting by, Body<models::MenuDto> body) {
  return service::update_menu(*s.pool, by, *body);
}

Result<std::string> delete_gastronomy_menu(const WebState& s, Acting by, PathId id) {
  TRY(service::delete_menu(*s.pool, by, id));
  return std::string("Menù eliminato");
}

// ---- dishes, prices, lookups

Result<std::vector<models::DishWithCost>> get_gastronomy_dishes(const WebState& s) {
  return service::get_dishes_with_cost(*s.pool);
}

Result<std::string> put_food_purchase_price(const WebState& s, PathId id,
                                            Body<models::UpdateFoodPurchasePriceBody> body) {
  TRY(service::update_food_purchase_price(*s.pool, id, body->purchase_price));
  return std::string("Prezzo aggiornato");
}

Result<models::RecipeProcessLookups> get_gastronomy_lookups(const WebState& s) {
  return services::own_food_service::get_recipe_process_lookups(*s.pool);
}

// ---- production of dishes

// The owner company is read on every request; the plan is produced as the token's owner.
HttpResponse post_gastronomy_produce(const WebState& s, Acting by, Body<std::vector<models::ProduceDishDto>> body) {
  HttpResponse res;
  auto owner = owner_company_or_refusal(s, res);
  if (!owner) return res;
  answer(res, service::produce_dishes(*s.pool, by, *body, *owner));
  return res;
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/gastronomy/lookups", bearer, get_gastronomy_lookups);
MIRELVA_ROUTE(GET, "/api/gastronomy/menus", bearer, get_gastronomy_menus);
MIRELVA_ROUTE(POST, "/api/gastronomy/menus", bearer, post_gastronomy_menus);
MIRELVA_ROUTE(PUT, "/api/gastronomy/menus", bearer, put_gastronomy_menus);
MIRELVA_ROUTE(DELETE, "/api/gastronomy/menus/{id}", bearer, delete_gastronomy_menu);
MIRELVA_ROUTE(GET, "/api/gastronomy/dishes", bearer, get_gastronomy_dishes);
MIRELVA_ROUTE(POST, "/api/gastronomy/produce", bearer, post_gastronomy_produce);
MIRELVA_ROUTE(PUT, "/api/foods/{id}/purchase-price", bearer, put_food_purchase_price);

}  // namespace mirelva::web::handlers::gastronomy
