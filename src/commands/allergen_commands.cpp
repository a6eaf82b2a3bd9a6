// Page command of the allergen catalogue.
#include "commands/dispatcher.h"
#include "models/allergen_models.h"
#include "services/allergen_service.h"

namespace mirelva::commands::allergen_commands {
// Answers the page's request for allergens by passing the service's result, read through the
// call's pool, to the reply with a failure text.
constexpr std::string_view kLog = "mirelva_lib::commands::allergen_commands";

Reply get_allergens(Call& c) {
  return c.reply(services::allergen_service::get_allergens(c.pool()), "Failed to load get_allergens: {}");
}

MIRELVA_REGISTER_COMMAND(get_allergens);

}  // namespace mirelva::commands::allergen_commands
