// Page commands of the maintenance logs. Writes act as the logged-in user; failures answer
// {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "models/maintenance_models.h"
#include "services/maintenance_log_service.h"

namespace mirelva::commands::maintenance_log_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::maintenance_log_commands";
namespace {
namespace service = services::maintenance_log_service;
}  // namespace

Reply get_maintenance_logs(Call& c) { return c.reply(service::get_maintenance_logs(c.pool())); }

Reply create_maintenance_log(Call& c, Acting by, models::CreateMaintenanceLog log) {
  return c.reply(service::create_maintenance_log(c.pool(), by, std::move(log)));
}

Reply update_maintenance_log(Call& c, Acting by, models::UpdateMaintenanceLog log) {
  return c.reply(service::update_maintenance_log(c.pool(), by, std::move(log)));
}

Reply delete_maintenance_log(Call& c, Acting by, int64_t log_id) {
  return c.reply(service::delete_maintenance_log(c.pool(), by, log_id));
}

MIRELVA_REGISTER_COMMAND(get_maintenance_logs);
MIRELVA_REGISTER_COMMAND(create_maintenance_log);
MIRELVA_REGISTER_COMMAND(update_maintenance_log);
MIRELVA_REGISTER_COMMAND(delete_maintenance_log);

}  // namespace mirelva::commands::maintenance_log_commands
