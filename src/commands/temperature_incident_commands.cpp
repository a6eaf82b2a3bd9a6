// Page commands of the temperature incidents. Every write acts as the logged-in user; the
// operator named by a payload is stored as the incident's responsible user.
#include "commands/dispatcher.h"
#include "models/temperature_incident_models.h"
#include "services/temperature_incident_service.h"

namespace mirelva::commands::temperature_incident_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::temperature_incident_commands";
namespace {
namespace service = services::temperature_incident_service;
}  // namespace

Reply save_temperature_incident(Call& c, Acting by, models::TemperatureIncidentDto data) {
  return c.reply(service::save_incident(c.pool(), by, data), "Failed to load save_incident: {}");
}

Reply update_temperature_incident(Call& c, Acting by, models::UpdateTemperatureIncidentDto data) {
  return c.reply(service::update_incident(c.pool(), by, data), "update_temperature_incident error: {}");
}

Reply get_temperature_incidents(Call& c) {
  return c.reply(service::get_incidents(c.pool()), "Failed to load get_temperature_incidents: {}");
}

// `userId` is read as the command requires it, but the incident is deleted by the logged-in user.
Reply remove_temperature_incident(Call& c, Acting by, int64_t id, [[maybe_unused]] int64_t user_id) {
  return c.reply(service::delete_temperature_incident(c.pool(), by, id), "Failed to delete temperature_incident: {}");
}

MIRELVA_REGISTER_COMMAND(get_temperature_incidents);
MIRELVA_REGISTER_COMMAND(remove_temperature_incident);
MIRELVA_REGISTER_COMMAND(save_temperature_incident);
MIRELVA_REGISTER_COMMAND(update_temperature_incident);

}  // namespace mirelva::commands::temperature_incident_commands
