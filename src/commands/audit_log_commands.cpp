// The audit log page command: the whole log, oldest first.
#include "core/log.h"
#include "commands/dispatcher.h"
#include "services/audit_log_service.h"

namespace mirelva::commands::audit_log_commands {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::audit_log_commands";
}

Reply get_audit_logs(Call& c) {
  auto logs = services::audit_log_service::get_audit_logs(c.pool());
  if (!logs) {
    log::error(kLog, "Failed to load audit_logs: {}", logs.error().debug());
    return c.fail(logs.error());
  }
  return c.reply(logs);
}

MIRELVA_REGISTER_COMMAND(get_audit_logs);

}  // namespace mirelva::commands::audit_log_commands
