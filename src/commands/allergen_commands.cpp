// Page command of the allergen catalogue.
#include "core/log.h"
#include "commands/dispatcher.h"
#include "models/allergen_models.h"
#include "services/allergen_service.h"

namespace mirelva::commands::allergen_commands {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::allergen_commands";
}

Reply get_allergens(Call& c) {
  auto r = services::allergen_service::get_allergens(c.pool());
  if (!r) log::error(kLog, "Failed to load get_allergens: {}", r.error().debug());
  return c.reply(r);
}

MIRELVA_REGISTER_COMMAND(get_allergens);

}  // namespace mirelva::commands::allergen_commands
