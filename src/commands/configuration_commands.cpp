// The configuration page commands: read every key/value row, write one pair as it comes.
#include "core/log.h"
#include "commands/dispatcher.h"
#include "repositories/configuration_repository.h"

namespace mirelva::commands::configuration_commands {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::configuration_commands";
namespace repo = repositories::configuration_repository;
}

Reply get_configurations(Call& c) {
  auto rows = repo::get_configurations(c.pool());
  if (!rows) {
    log::error(kLog, "Failed to load configurations: {}", rows.error().debug());
    return c.fail(rows.error());
  }
  return c.reply(rows);
}

// Any key and any value, stored unchanged (no login needed, no audit row).
Reply set_configuration(Call& c, std::string key, std::string value) {
  auto r = repo::set_configuration_value(c.pool(), key, value);
  if (!r) {
    log::error(kLog, "Failed to set configurations: {}", r.error().debug());
    return c.fail(r.error());
  }
  return Json(*r);
}

MIRELVA_REGISTER_COMMAND(get_configurations);
MIRELVA_REGISTER_COMMAND(set_configuration);

}  // namespace mirelva::commands::configuration_commands
