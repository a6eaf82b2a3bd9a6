// Page commands of recalls opened on chosen lots: the descendants preview and the lot
// consequences.
#include "commands/dispatcher.h"
#include "models/recall_models.h"
#include "services/recall_service.h"

namespace mirelva::commands::recall_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::recall_commands";
namespace {
namespace service = services::recall_service;
}  // namespace

Reply get_lot_descendants_preview(Call& c, int64_t lot_id) {
  return c.reply(service::get_lot_descendants_preview(c.pool(), lot_id), "get_lot_descendants_preview error: {}");
}

Reply apply_lot_consequence(Call& c, Acting by, models::ApplyConsequenceDto data) {
  return c.reply(service::apply_lot_consequence(c.pool(), data, by), "apply_lot_consequence error: {}");
}

MIRELVA_REGISTER_COMMAND(get_lot_descendants_preview);
MIRELVA_REGISTER_COMMAND(apply_lot_consequence);

}  // namespace mirelva::commands::recall_commands
