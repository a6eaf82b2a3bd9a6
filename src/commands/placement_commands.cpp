// Page commands of the placements of lots in storage units.
#include "commands/dispatcher.h"
#include "models/placement_models.h"
#include "services/placement_service.h"

namespace mirelva::commands::placement_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::lot_commands";
namespace {
namespace service = services::placement_service;
}  // namespace

Reply set_lot_storage(Call& c, std::vector<models::LotStorage> lot_storage) {
  return c.reply(service::set_lot_storage(c.pool(), lot_storage), "Failed to load set_lot_storage: {}");
}

// Without keys every received lot; with `limit` one page of lot groups (`offset`, `search`), so
// that years of deliveries are read a page at a time.
Reply get_lot_storage(Call& c, std::optional<int64_t> offset, std::optional<int64_t> limit,
                      std::optional<std::string> search) {
  if (!limit && !offset && !search)
    return c.reply(service::get_lot_storage(c.pool()), "Failed to load get_lot_storage: {}");
  return c.reply(service::get_lot_storage_page(c.pool(), offset, limit, search.value_or("")),
                 "Failed to load get_lot_storage: {}");
}

Reply get_lot_storage_by_storage_id(Call& c, int64_t storage_id) {
  return c.reply(service::get_lot_storage_by_storage_id(c.pool(), storage_id),
                 "Failed to load get_lot_storage_by_storage_id: {}");
}

MIRELVA_REGISTER_COMMAND(set_lot_storage);
MIRELVA_REGISTER_COMMAND(get_lot_storage);
MIRELVA_REGISTER_COMMAND(get_lot_storage_by_storage_id);

}  // namespace mirelva::commands::placement_commands
