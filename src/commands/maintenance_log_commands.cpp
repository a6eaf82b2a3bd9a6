// Page commands of the maintenance logs. Writes act as the logged-in user; failures answer
// {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/maintenance_models.h"
#include "services/maintenance_log_service.h"

namespace mirelva::commands::maintenance_log_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::maintenance_log_commands";
namespace {
namespace service = services::maintenance_log_service;
}  // namespace

MIRELVA_FORWARD_COMMAND(service, get_maintenance_logs);
MIRELVA_FORWARD_COMMAND(service, create_maintenance_log);
MIRELVA_FORWARD_COMMAND(service, update_maintenance_log);
MIRELVA_FORWARD_COMMAND(service, delete_maintenance_log);

}  // namespace mirelva::commands::maintenance_log_commands
