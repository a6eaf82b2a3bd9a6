// Page commands of the food registry.
#include "commands/dispatcher.h"
#include "models/food_models.h"
#include "services/food_service.h"

namespace mirelva::commands::food_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::food_commands";
namespace {
namespace service = services::food_service;
}  // namespace

Reply get_foods(Call& c) { return c.reply(service::get_foods(c.pool()), "Failed to load get_foods: {}"); }

// Takes no Acting, so this write runs without a logged-in user and hands the service none. No
// separate id is passed, so the food to change has to be identified by the DTO itself.
Reply update_outer_food(Call& c, models::FoodDto food) {
  return c.reply(service::update_outer_food(c.pool(), food), "update_outer_food error: {}");
}

// Like the update, this passes no user on; the id alone selects the food.
Reply remove_outer_food(Call& c, int64_t food_id) {
  return c.reply(service::remove_outer_food(c.pool(), food_id), "remove_outer_food error: {}");
}

MIRELVA_REGISTER_COMMAND(get_foods);
MIRELVA_REGISTER_COMMAND(update_outer_food);
MIRELVA_REGISTER_COMMAND(remove_outer_food);

}  // namespace mirelva::commands::food_commands
