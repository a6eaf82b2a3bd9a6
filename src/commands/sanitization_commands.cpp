// Page commands of the sanitization plans and logs. Writes act as the logged-in user; failures
// answer {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/sanitization_models.h"
#include "services/sanitization_service.h"

namespace mirelva::commands::sanitization_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::sanitization_commands";
namespace {
namespace service = services::sanitization_service;
}  // namespace

MIRELVA_FORWARD_COMMAND(service, get_sanitization_plans);
MIRELVA_FORWARD_COMMAND(service, create_sanitization_plan);
MIRELVA_FORWARD_COMMAND(service, update_sanitization_plan);
MIRELVA_FORWARD_COMMAND(service, delete_sanitization_plan);
MIRELVA_FORWARD_COMMAND(service, get_sanitization_logs);
MIRELVA_FORWARD_COMMAND(service, get_sanitization_log_by_id);
MIRELVA_FORWARD_COMMAND(service, create_sanitization_log);
MIRELVA_FORWARD_COMMAND(service, update_sanitization_log);
MIRELVA_FORWARD_COMMAND(service, delete_sanitization_log);

}  // namespace mirelva::commands::sanitization_commands
