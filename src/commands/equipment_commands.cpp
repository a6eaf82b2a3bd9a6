// Page commands of the equipment. Writes act as the logged-in user; failures answer
// {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/equipment_models.h"
#include "services/equipment_service.h"

namespace mirelva::commands::equipment_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::equipment_commands";
namespace {
namespace service = services::equipment_service;
}  // namespace

MIRELVA_FORWARD_COMMAND(service, get_equipment);
MIRELVA_FORWARD_COMMAND(service, create_equipment);
MIRELVA_FORWARD_COMMAND(service, update_equipment);
MIRELVA_FORWARD_COMMAND(service, delete_equipment);

}  // namespace mirelva::commands::equipment_commands
