// Page commands of recipes and own production. Writes act as the logged-in user.
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "models/own_food_models.h"
#include "services/own_food_service.h"

namespace mirelva::commands::own_food_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::own_food_commands";
namespace {
namespace service = services::own_food_service;
}  // namespace

// ---- recipes

Reply create_recipe(Call& c, Acting by, models::RecipeDto recipe) {
  return c.reply(service::create_recipe(c.pool(), by, recipe), "create_recipe error: {}");
}

// No separate recipe id is passed, so the recipe to change has to be identified by the DTO itself.
Reply update_recipe(Call& c, Acting by, models::RecipeDto recipe) {
  return c.reply(service::update_recipe(c.pool(), by, recipe), "update_recipe error: {}");
}

// The recipe reads and lookups take no Acting, so they run without a logged-in user, unlike the
// recipe writes.
Reply get_recipes(Call& c) { return c.reply(service::get_recipes(c.pool()), "get_recipes error: {}"); }

Reply get_recipe_by_id(Call& c, int64_t recipe_id) {
  return c.reply(service::get_recipe_by_id(c.pool(), recipe_id), "get_recipe_by_id error: {}");
}

// The deletion is recorded in the audit log as the logged-in user's.
Reply delete_recipe(Call& c, Acting by, int64_t recipe_id) {
  return c.reply(service::delete_recipe(c.pool(), by, recipe_id), "delete_recipe error: {}");
}

Reply get_recipe_process_lookups(Call& c) {
  return c.reply(service::get_recipe_process_lookups(c.pool()), "get_recipe_process_lookups error: {}");
}

Reply get_food_categories(Call& c) {
  return c.reply(service::get_food_categories(c.pool()), "get_food_categories error: {}");
}

Reply get_available_ingredients(Call& c) {
  return c.reply(service::get_available_ingredients(c.pool()), "get_available_ingredients error: {}");
}

// ---- production

// Acts as the logged-in user for the owner company stored now.
Reply execute_production(Call& c, Acting by, models::ProductionRequestDto request) {
  // Read on every call, so a change of the owner company applies from the next production. If it
  // cannot be read, the command ends before the service is called and nothing is produced; that
  // error is answered without the execute_production text.
  auto company = current_company_id(c.state());
  if (!company) return c.fail(company.error());
  // The request comes before the user here, while create_recipe and delete_production pass the
  // user right after the pool.
  auto r = service::execute_production(c.pool(), request, by, *company);
  // Only a failure goes through c.reply, which gives it the same form as in the other commands.
  // Past this line `r` holds a result and may be dereferenced.
  if (!r) return c.reply(r, "execute_production error: {}");
  std::string out;
  // The model's own serializer writes the answer as finished JSON text, which is then moved into
  // JsonText instead of being built up as a Json value.
  models::serialize_production_result(*r, out);
  return JsonText(std::move(out));
}

// Takes neither user nor company, unlike execute_production, so the calculation can be asked for
// without a login. The id and the quantity convert into each other implicitly, so swapping them in
// the call could compile unnoticed.
Reply calculate_production_requirements(Call& c, int64_t recipe_id, double quantity) {
  return c.reply(service::calculate_production_requirements(c.pool(), recipe_id, quantity),
                 "calculate_production_requirements error: {}");
}

Reply get_production_history(Call& c) {
  return c.reply(service::get_production_history(c.pool()), "get_production_history error: {}");
}

Reply get_production_detail(Call& c, int64_t production_id) {
  return c.reply(service::get_production_detail(c.pool(), production_id), "get_production_detail error: {}");
}

Reply delete_production(Call& c, Acting by, int64_t production_id) {
  return c.reply(service::delete_production(c.pool(), by, production_id), "delete_production error: {}");
}

// ---- views of own-production lots

Reply get_production_warehouse(Call& c) {
  return c.reply(service::get_production_warehouse(c.pool()), "get_production_warehouse error: {}");
}

Reply get_production_warehouse_lots(Call& c, int64_t food_id) {
  return c.reply(service::get_production_warehouse_lots(c.pool(), food_id), "get_production_warehouse_lots error: {}");
}

// Expects a lot id, while the two lot lists around it expect a food id. Both are plain int64_t, so
// the compiler does not catch a mix-up.
Reply get_production_lot_movements(Call& c, int64_t lot_id) {
  return c.reply(service::get_production_lot_movements(c.pool(), lot_id), "get_production_lot_movements error: {}");
}

Reply get_production_qc_lots(Call& c, int64_t food_id) {
  return c.reply(service::get_production_qc_lots(c.pool(), food_id), "get_production_qc_lots error: {}");
}

// A new handler needs its own line here besides its definition. No line depends on another, so
// their order may differ from that of the functions above.
MIRELVA_REGISTER_COMMAND(get_production_warehouse);
MIRELVA_REGISTER_COMMAND(get_production_warehouse_lots);
MIRELVA_REGISTER_COMMAND(get_production_lot_movements);
MIRELVA_REGISTER_COMMAND(get_production_qc_lots);
MIRELVA_REGISTER_COMMAND(execute_production);
MIRELVA_REGISTER_COMMAND(calculate_production_requirements);
MIRELVA_REGISTER_COMMAND(get_production_history);
MIRELVA_REGISTER_COMMAND(get_production_detail);
MIRELVA_REGISTER_COMMAND(delete_production);
MIRELVA_REGISTER_COMMAND(create_recipe);
MIRELVA_REGISTER_COMMAND(update_recipe);
MIRELVA_REGISTER_COMMAND(get_recipes);
MIRELVA_REGISTER_COMMAND(get_recipe_by_id);
MIRELVA_REGISTER_COMMAND(delete_recipe);
MIRELVA_REGISTER_COMMAND(get_recipe_process_lookups);
MIRELVA_REGISTER_COMMAND(get_food_categories);
MIRELVA_REGISTER_COMMAND(get_available_ingredients);

}  // namespace mirelva::commands::own_food_commands
