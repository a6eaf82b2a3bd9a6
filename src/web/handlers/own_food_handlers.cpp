// LAN routes of recipes and own production. Writes act as the token's owner.
#include "models/own_food_models.h"
#include "services/own_food_service.h"
#include "web/handlers/owner_company.h"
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
  // Create and update take the same RecipeDto, so the HTTP method alone decides which of the two
  // service calls runs.
  return service::create_recipe(*s.pool, by, *body);
}

// The recipe changed is the one the body's id names.
Result<models::RecipeWithDetails> update_recipe(const WebState& s, Acting by, Body<models::RecipeDto> body) {
  return service::update_recipe(*s.pool, by, *body);
}

Result<std::string> delete_recipe(const WebState& s, Acting by, PathId id) {
  return service::delete_recipe(*s.pool, by, id);
}

// ---- production

Result<models::ProductionRequirements> calculate_production_requirements(const WebState& s,
                                                                         Query<int64_t, "recipe_id"> recipe_id,
                                                                         Query<double, "quantity"> quantity) {
  // Both values come from the query string: `?recipe_id=3&quantity=2.5` calls the service with 3
  // and 2.5. No acting user is passed, unlike in the production writes.
  return service::calculate_production_requirements(*s.pool, recipe_id.value, quantity.value);
}

// The owner company is read on every request; the production acts as the token's owner.
HttpResponse create_production(const WebState& s, Acting by, Body<models::ProductionRequestDto> body) {
  // Declared before the lookup because owner_company_or_refusal writes its 400 answer into it; the
  // success path fills the same object.
  HttpResponse res;
  auto owner = owner_company_or_refusal(s, res);
  // Without an owner company the request ends here with the 400 already in `res`, before the
  // service is called, so no production is started.
  if (!owner) return res;
  // Two different ids go in: `by` is the user who acts, `*owner` the company produced for.
  // Dereferencing `owner` relies on the check above.
  auto r = service::execute_production(*s.pool, *body, by, *owner);
  // This handler returns a finished HttpResponse, not a Result, so it has to turn the service's
  // error into an answer itself.
  if (!r) return server_error_response(r.error());
  std::string out;
  // The serializer writes the JSON text straight into `out`, which is then moved into the
  // response.
  models::serialize_production_result(*r, out);
  res.json(200, std::move(out));
  return res;
}

// GET /api/own-foods/productions: read and written out a page of batches at a time.
HttpResponse get_production_history(const WebState& s) {
  // The position in the list is a ProductionBatchKey, not a whole batch as a record. The pool
  // handle is copied into the callback so that it does not hold on to `s`.
  return list_text_in_pages<models::ProductionBatchKey>(
      [pool = s.pool](const models::ProductionBatchKey* after, size_t limit) {
        return service::get_production_history_after(*pool, after, static_cast<int64_t>(limit));
      });
}

Result<models::ProductionDetail> get_production_detail(const WebState& s, PathId id) {
  return service::get_production_detail(*s.pool, id);
}

Result<std::string> delete_production(const WebState& s, Acting by, PathId id) {
  // The service supplies the answer text itself, so its result is returned as it is, error
  // included.
  return service::delete_production(*s.pool, by, id);
}

// ---- views of own-production lots

Result<std::vector<models::ProducedFoodSummary>> get_production_warehouse(const WebState& s) {
  return service::get_production_warehouse(*s.pool);
}

Result<std::vector<models::ProductionWarehouseLot>> get_production_warehouse_lots(const WebState& s,
                                                                                  PathParam<"food_id"> food_id) {
  // The name in PathParam repeats the `{food_id}` segment of the route pattern below; rename the
  // two together.
  return service::get_production_warehouse_lots(*s.pool, food_id);
}

Result<std::vector<models::ProductionLotMovement>> get_production_lot_movements(const WebState& s,
                                                                                PathParam<"lot_id"> lot_id) {
  return service::get_production_lot_movements(*s.pool, lot_id);
}

Result<std::vector<models::ProductionQcLot>> get_production_qc_lots(const WebState& s, PathParam<"food_id"> food_id) {
  return service::get_production_qc_lots(*s.pool, food_id);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/own-foods/production-warehouse", bearer, get_production_warehouse);
MIRELVA_ROUTE(GET, "/api/own-foods/production-warehouse/{food_id}/lots", bearer, get_production_warehouse_lots);
// The segment after `productions` is a lot id here but the production's id in the detail and
// delete routes: `/productions/12/movements` asks for lot 12, `/productions/12/detail` for
// production 12.
MIRELVA_ROUTE(GET, "/api/own-foods/productions/{lot_id}/movements", bearer, get_production_lot_movements);
MIRELVA_ROUTE(GET, "/api/own-foods/production-qc/{food_id}/lots", bearer, get_production_qc_lots);
// The path has `production` in the singular, so it stays apart from the `productions/{id}`
// patterns.
MIRELVA_ROUTE(GET, "/api/own-foods/production/requirements", bearer, calculate_production_requirements);
// POST is registered before GET for this pattern, and that order shows in the method list of its
// 405 answer.
MIRELVA_ROUTE(POST, "/api/own-foods/productions", bearer, create_production);
MIRELVA_ROUTE(GET, "/api/own-foods/productions", bearer, get_production_history);
MIRELVA_ROUTE(GET, "/api/own-foods/productions/{id}/detail", bearer, get_production_detail);
MIRELVA_ROUTE(DELETE, "/api/own-foods/productions/{id}", bearer, delete_production);
MIRELVA_ROUTE(GET, "/api/own-foods/available-ingredients", bearer, get_available_ingredients);
MIRELVA_ROUTE(GET, "/api/own-foods/recipes", bearer, get_recipes);
MIRELVA_ROUTE(POST, "/api/own-foods/recipes", bearer, create_recipe);
// PUT shares the pattern of GET and POST, without an id segment, since the recipe is named in the
// body; DELETE takes its id from the path.
MIRELVA_ROUTE(PUT, "/api/own-foods/recipes", bearer, update_recipe);
MIRELVA_ROUTE(DELETE, "/api/own-foods/recipes/{id}", bearer, delete_recipe);

}  // namespace mirelva::web::handlers::own_food
