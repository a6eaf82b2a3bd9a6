// Page commands of the departments. Writes act as the logged-in user; failures answer
// {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/department_models.h"
#include "services/department_service.h"

namespace mirelva::commands::department_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::department_commands";
namespace {
namespace service = services::department_service;
}  // namespace

MIRELVA_FORWARD_COMMAND(service, get_departments);
MIRELVA_FORWARD_COMMAND(service, get_departments_active);
MIRELVA_FORWARD_COMMAND(service, create_department);
MIRELVA_FORWARD_COMMAND(service, update_department);
MIRELVA_FORWARD_COMMAND(service, delete_department);

}  // namespace mirelva::commands::department_commands
