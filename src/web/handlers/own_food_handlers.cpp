// LAN routes of recipes and own production. Writes act as the token's owner.
#include "models/own_food_models.h"
#include "services/own_food_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::own_food {
namespace {
namespace service = services::own_food_service;

// ---- recipes

Result<std::vector<models::AvailableIngredient>> get_available_ingredients(const WebState& s) {
  return service::get_available_ingredients(*s.pool);
}

Result<std::vector<models::RecipeWithDetails>> get_recipes(const WebState& s) { return service::get_recipes(*s.pool); }

Result<models::RecipeWithDetails> create_recipe(const WebState& s, Acting by, Body<models::RecipeDto> body) {
  return service::create_recipe(*s.pool, by, *body);
}

// The recipe changed is the one the body's id names.
Result<models::RecipeWithDetails> update_recipe(const WebState& s, Acting by, Body<models::RecipeDto> body) {
  return service::update_recipe(*s.pool, by, *body);
}

Result<std::string> delete_recipe(const WebState& s, Acting by, PathId id) {
  return service::delete_recipe(*s.pool, by, id);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/own-foods/available-ingredients", bearer, get_available_ingredients);
MIRELVA_ROUTE(GET, "/api/own-foods/recipes", bearer, get_recipes);
MIRELVA_ROUTE(POST, "/api/own-foods/recipes", bearer, create_recipe);
MIRELVA_ROUTE(PUT, "/api/own-foods/recipes", bearer, update_recipe);
MIRELVA_ROUTE(DELETE, "/api/own-foods/recipes/{id}", bearer, delete_recipe);

}  // namespace mirelva::web::handlers::own_food
