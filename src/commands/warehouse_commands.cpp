// Page commands of the warehouse views of received lots.
#include "commands/dispatcher.h"
#include "services/inventory_movement_service.h"

namespace mirelva::commands::warehouse_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::warehouse_commands";
namespace {
namespace service = services::inventory_movement_service;
}  // namespace

// Neither command here takes an Acting, so both run without naming a user to the service.
Reply get_warehouse_situation(Call& c) {
  return c.reply(service::get_warehouse_situation(c.pool()), "Failed to load get_warehouse_situation: {}");
}

// The GTIN stays text from the page to the service: read as a number, one that starts with zeros
// would lose them, "0012" becoming 12.
Reply get_warehouse_detail(Call& c, std::string gtin) {
  return c.reply(service::get_warehouse_detail(c.pool(), gtin), "Failed to load get_warehouse_detail: {}");
}

MIRELVA_REGISTER_COMMAND(get_warehouse_situation);
MIRELVA_REGISTER_COMMAND(get_warehouse_detail);

}  // namespace mirelva::commands::warehouse_commands
