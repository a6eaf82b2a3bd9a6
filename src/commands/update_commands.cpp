// Page commands of the self-update: is a newer version offered, and installing it with the
// download's progress sent to every window as "update:progress". Neither touches the database,
// the logged-in user or the log; the page restarts the application after an installation.
#include "commands/dispatcher.h"
#include "models/update_models.h"

namespace mirelva::commands::update_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::update_commands";

Reply check_for_updates(Call& c) {
  auto checked = c.host().updates->check();
  if (!checked) return c.fail(checked.error());
  return models::to_json_text(*checked);
}

Reply install_update(Call& c) {
  auto installed = c.host().updates->install();
  if (!installed) return c.fail(installed.error());
  return models::to_json_text(*installed);
}

MIRELVA_REGISTER_COMMAND(check_for_updates);
MIRELVA_REGISTER_COMMAND(install_update);

}  // namespace mirelva::commands::update_commands
