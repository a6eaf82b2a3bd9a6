// Page commands of sales: recording, changing and deleting a sale, the sale form's lookups and
// the sale queries.
#include "commands/dispatcher.h"
#include "models/sale_models.h"
#include "services/sale_service.h"

namespace mirelva::commands::sale_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::sale_commands";
namespace {
namespace service = services::sale_service;
}  // namespace

Reply create_sale(Call& c, Acting by, models::NewSaleDto data) {
  return c.reply(service::create_sale(c.pool(), data, by), "create_sale error: {}");
}

Reply update_sale(Call& c, Acting by, int64_t sale_id, models::NewSaleDto data) {
  return c.reply(service::update_sale(c.pool(), sale_id, data, by), "update_sale error: {}");
}

Reply delete_sale(Call& c, Acting by, int64_t sale_id) {
  return c.reply(service::delete_sale(c.pool(), sale_id, by), "delete_sale error: {}");
}

Reply get_sale_channels(Call& c) {
  return c.reply(service::get_sale_channels(c.pool()), "Failed to load get_sale_channels: {}");
}

Reply get_saleable_foods(Call& c) {
  return c.reply(service::get_saleable_foods(c.pool()), "get_saleable_foods error: {}");
}

Reply get_saleable_lots(Call& c, int64_t food_id) {
  return c.reply(service::get_saleable_lots(c.pool(), food_id), "get_saleable_lots error: {}");
}

// Without keys every sale; with `limit` one page of them (`offset`), newest first, so that years
// of sales open a page at a time.
Reply get_sales(Call& c, std::optional<int64_t> offset, std::optional<int64_t> limit) {
  auto text = !offset && !limit ? service::get_sales(c.pool()) : service::get_sales_page(c.pool(), offset, limit);
  if (!text) return c.reply(text, "get_sales error: {}");
  return std::move(*text);
}

Reply get_sale_by_id(Call& c, int64_t sale_id) {
  return c.reply(service::get_sale_by_id(c.pool(), sale_id), "get_sale_by_id error: {}");
}

MIRELVA_REGISTER_COMMAND(create_sale);
MIRELVA_REGISTER_COMMAND(update_sale);
MIRELVA_REGISTER_COMMAND(delete_sale);
MIRELVA_REGISTER_COMMAND(get_sale_channels);
MIRELVA_REGISTER_COMMAND(get_saleable_foods);
MIRELVA_REGISTER_COMMAND(get_saleable_lots);
MIRELVA_REGISTER_COMMAND(get_sales);
MIRELVA_REGISTER_COMMAND(get_sale_by_id);

}  // namespace mirelva::commands::sale_commands
