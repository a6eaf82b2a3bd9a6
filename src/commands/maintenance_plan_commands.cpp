// Page commands of the maintenance plans. Writes act as the logged-in user; failures answer
// {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/maintenance_models.h"
#include "services/maintenance_plan_service.h"

namespace mirelva::commands::maintenance_plan_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::maintenance_plan_commands";
namespace {
namespace service = services::maintenance_plan_service;
}  // namespace

MIRELVA_FORWARD_COMMAND(service, get_maintenance_plans);
MIRELVA_FORWARD_COMMAND(service, create_maintenance_plan);
MIRELVA_FORWARD_COMMAND(service, update_maintenance_plan);
MIRELVA_FORWARD_COMMAND(service, delete_maintenance_plan);

}  // namespace mirelva::commands::maintenance_plan_commands
