// Page commands of single lots.
#include "commands/dispatcher.h"
#include "services/lot_service.h"

namespace mirelva::commands::lot_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::lot_commands";

// The key is `storageId`, and it carries the lot id.
Reply get_lot_by_id(Call& c, int64_t lot_id) {
  return c.reply(services::lot_service::get_lot_by_id(c.pool(), lot_id), "Failed to load get_lot_by_id: {}");
}

MIRELVA_REGISTER_COMMAND(get_lot_by_id);

}  // namespace mirelva::commands::lot_commands
