// Page commands of the temperature readings. Saves and deletes act as the logged-in user; the
// recorder named by the payload is stored as a field of the reading.
#include "commands/dispatcher.h"
#include "models/temperature_log_models.h"
#include "services/temperature_log_service.h"

namespace mirelva::commands::temperature_log_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::temperature_log_commands";
namespace {
namespace service = services::temperature_log_service;
}  // namespace

// Without keys every reading; with `limit` one page of them (`offset`), newest first, so that years
// of readings open a page at a time.
Reply get_temperatures(Call& c, std::optional<int64_t> offset, std::optional<int64_t> limit) {
  auto text =
      !offset && !limit ? service::get_temperatures(c.pool()) : service::get_temperatures_page(c.pool(), offset, limit);
  if (!text) return c.reply(text, "Failed to load get_temperatures: {}");
  return std::move(*text);
}

Reply insert_temperature(Call& c, Acting by, models::TemperatureLogFromFE data) {
  return c.reply(service::save_temperature(c.pool(), by, data), "Failed to insert_temperature: {}");
}

Reply remove_temperature(Call& c, Acting by, int64_t id) {
  return c.reply(service::delete_temperature(c.pool(), by, id), "Failed to remove_temperature: {}");
}

MIRELVA_REGISTER_COMMAND(get_temperatures);
MIRELVA_REGISTER_COMMAND(insert_temperature);
MIRELVA_REGISTER_COMMAND(remove_temperature);

}  // namespace mirelva::commands::temperature_log_commands
