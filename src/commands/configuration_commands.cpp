// The configuration page commands: read every key/value row, write one pair as it comes.
#include "commands/dispatcher.h"
#include "core/log.h"
#include "services/configuration_service.h"

namespace mirelva::commands::configuration_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::configuration_commands";
namespace {
namespace service = services::configuration_service;
}

Reply get_configurations(Call& c) {
  return c.reply(service::get_configurations(c.pool()), "Failed to load configurations: {}");
}

// Any key and any value, stored unchanged (no login needed, no audit row).
Reply set_configuration(Call& c, std::string key, std::string value) {
  return c.reply(service::set_configuration_value(c.pool(), key, value), "Failed to set configurations: {}");
}

MIRELVA_REGISTER_COMMAND(get_configurations);
MIRELVA_REGISTER_COMMAND(set_configuration);

}  // namespace mirelva::commands::configuration_commands
