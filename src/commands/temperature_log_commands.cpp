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

// The list runs to hundreds of thousands of readings: its text is written into one buffer sized
// for it up front instead of one grown (and copied) step by step.
Reply get_temperatures(Call& c) {
  auto list = service::get_temperatures(c.pool());
  if (!list) return c.reply(list, "Failed to load get_temperatures: {}");
  constexpr std::size_t kBytesPerReading = 320;
  std::string out;
  out.reserve(2 + list->size() * kBytesPerReading);
  models::write_json(out, *list);
  return JsonText(std::move(out));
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
