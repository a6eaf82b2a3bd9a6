// Page commands of the units of measure (the service notes its failure lines on the error; the
// answer writes them).
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/unit_of_measure_models.h"
#include "services/unit_of_measure_service.h"

namespace mirelva::commands::unit_of_measure_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::unit_of_measure_commands";
namespace service = services::unit_of_measure_service;

MIRELVA_FORWARD_COMMAND(service, get_units_of_measure);
MIRELVA_FORWARD_COMMAND(service, create_unit_of_measure);
MIRELVA_FORWARD_COMMAND(service, update_unit_of_measure);
MIRELVA_FORWARD_COMMAND(service, delete_unit_of_measure);

}  // namespace mirelva::commands::unit_of_measure_commands
