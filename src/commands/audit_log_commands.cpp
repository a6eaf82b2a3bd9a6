// The audit log page command: the whole log, oldest first.
#include "commands/dispatcher.h"
#include "core/log.h"
#include "services/audit_log_service.h"

namespace mirelva::commands::audit_log_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::audit_log_commands";

Reply get_audit_logs(Call& c) {
  return c.reply(services::audit_log_service::get_audit_logs(c.pool()), "Failed to load audit_logs: {}");
}

MIRELVA_REGISTER_COMMAND(get_audit_logs);

}  // namespace mirelva::commands::audit_log_commands
