// Page commands of the food registry.
#include "core/log.h"
#include "commands/dispatcher.h"
#include "models/food_models.h"
#include "services/food_service.h"

namespace mirelva::commands::food_commands {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::food_commands";
namespace service = services::food_service;
}  // namespace

Reply get_foods(Call& c) {
  auto r = service::get_foods(c.pool());
  if (!r) log::error(kLog, "Failed to load get_foods: {}", r.error().debug());
  return c.reply(r);
}

Reply update_outer_food(Call& c, models::FoodDto food) {
  auto r = service::update_outer_food(c.pool(), food);
  if (!r) log::error(kLog, "update_outer_food error: {}", r.error().debug());
  return c.reply(r);
}

Reply remove_outer_food(Call& c, int64_t food_id) {
  auto r = service::remove_outer_food(c.pool(), food_id);
  if (!r) log::error(kLog, "remove_outer_food error: {}", r.error().debug());
  return c.reply(r);
}

MIRELVA_REGISTER_COMMAND(get_foods);
MIRELVA_REGISTER_COMMAND(update_outer_food);
MIRELVA_REGISTER_COMMAND(remove_outer_food);

}  // namespace mirelva::commands::food_commands
