// Page commands of gastronomy: menus, dishes with their cost, food purchase prices and the
// production of a plan of dishes. Writes act as the logged-in user (checked before any
// validation); failures answer {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "models/gastronomy_models.h"
#include "services/gastronomy_service.h"

namespace mirelva::commands::gastronomy_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::gastronomy_commands";
namespace {
namespace service = services::gastronomy_service;
}  // namespace

// ---- menus

Reply get_menus(Call& c) { return c.reply(service::get_menus(c.pool())); }

Reply get_menu_by_id(Call& c, int64_t menu_id) { return c.reply(service::get_menu_by_id(c.pool(), menu_id)); }

Reply create_menu(Call& c, Acting by, models::MenuDto menu) {
  return c.reply(service::create_menu(c.pool(), by, menu));
}

Reply update_menu(Call& c, Acting by, models::MenuDto menu) {
  return c.reply(service::update_menu(c.pool(), by, menu));
}

Reply delete_menu(Call& c, Acting by, int64_t menu_id) { return c.reply(service::delete_menu(c.pool(), by, menu_id)); }

// ---- dishes

Reply get_dishes_with_cost(Call& c) { return c.reply(service::get_dishes_with_cost(c.pool())); }

// Needs no logged-in user and writes no audit row.
Reply update_food_purchase_price(Call& c, int64_t food_id, std::optional<double> purchase_price) {
  return c.reply(service::update_food_purchase_price(c.pool(), food_id, purchase_price));
}

// ---- production of dishes

// The logged-in user, then the owner company stored now.
Reply produce_dishes(Call& c, Acting by, std::vector<models::ProduceDishDto> items) {
  auto company = current_company_id(c.state());
  if (!company) return c.fail(company.error());
  return c.reply(service::produce_dishes(c.pool(), by, items, *company));
}

MIRELVA_REGISTER_COMMAND(get_menus);
MIRELVA_REGISTER_COMMAND(get_menu_by_id);
MIRELVA_REGISTER_COMMAND(create_menu);
MIRELVA_REGISTER_COMMAND(update_menu);
MIRELVA_REGISTER_COMMAND(delete_menu);
MIRELVA_REGISTER_COMMAND(get_dishes_with_cost);
MIRELVA_REGISTER_COMMAND(update_food_purchase_price);
MIRELVA_REGISTER_COMMAND(produce_dishes);

}  // namespace mirelva::commands::gastronomy_commands
