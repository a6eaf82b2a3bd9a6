// Page commands of the units of measure (the service writes the failure log lines).
#include "commands/dispatcher.h"
#include "models/unit_of_measure_models.h"
#include "services/unit_of_measure_service.h"

namespace mirelva::commands::unit_of_measure_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::unit_of_measure_commands";
namespace service = services::unit_of_measure_service;

Reply get_units_of_measure(Call& c) { return c.reply(service::get_units_of_measure(c.pool())); }

Reply create_unit_of_measure(Call& c, models::CreateUnitOfMeasure unit_of_measure) {
  return c.reply(service::create_unit_of_measure(c.pool(), unit_of_measure));
}

Reply update_unit_of_measure(Call& c, models::UpdateUnitOfMeasure unit_of_measure) {
  return c.reply(service::update_unit_of_measure(c.pool(), unit_of_measure));
}

Reply delete_unit_of_measure(Call& c, int64_t unit_id) {
  return c.reply(service::delete_unit_of_measure(c.pool(), unit_id));
}

MIRELVA_REGISTER_COMMAND(get_units_of_measure);
MIRELVA_REGISTER_COMMAND(create_unit_of_measure);
MIRELVA_REGISTER_COMMAND(update_unit_of_measure);
MIRELVA_REGISTER_COMMAND(delete_unit_of_measure);

}  // namespace mirelva::commands::unit_of_measure_commands
