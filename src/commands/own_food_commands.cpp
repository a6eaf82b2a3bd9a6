// Page commands of recipes and own production. Writes act as the logged-in user.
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

Reply update_recipe(Call& c, Acting by, models::RecipeDto recipe) {
  return c.reply(service::update_recipe(c.pool(), by, recipe), "update_recipe error: {}");
}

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

MIRELVA_REGISTER_COMMAND(create_recipe);
MIRELVA_REGISTER_COMMAND(update_recipe);
MIRELVA_REGISTER_COMMAND(get_recipes);
MIRELVA_REGISTER_COMMAND(get_recipe_by_id);
MIRELVA_REGISTER_COMMAND(delete_recipe);
MIRELVA_REGISTER_COMMAND(get_recipe_process_lookups);
MIRELVA_REGISTER_COMMAND(get_food_categories);
MIRELVA_REGISTER_COMMAND(get_available_ingredients);

}  // namespace mirelva::commands::own_food_commands
