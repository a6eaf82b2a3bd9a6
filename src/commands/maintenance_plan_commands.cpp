// Page commands of the maintenance plans. Writes act as the logged-in user; failures answer
// {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "models/maintenance_models.h"
#include "services/maintenance_plan_service.h"

namespace mirelva::commands::maintenance_plan_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::maintenance_plan_commands";
namespace {
namespace service = services::maintenance_plan_service;
}  // namespace

Reply get_maintenance_plans(Call& c) { return c.reply(service::get_maintenance_plans(c.pool())); }

Reply create_maintenance_plan(Call& c, Acting by, models::CreateMaintenancePlan plan) {
  return c.reply(service::create_maintenance_plan(c.pool(), by, plan));
}

Reply update_maintenance_plan(Call& c, Acting by, models::UpdateMaintenancePlan plan) {
  return c.reply(service::update_maintenance_plan(c.pool(), by, plan));
}

Reply delete_maintenance_plan(Call& c, Acting by, int64_t plan_id) {
  return c.reply(service::delete_maintenance_plan(c.pool(), by, plan_id));
}

MIRELVA_REGISTER_COMMAND(get_maintenance_plans);
MIRELVA_REGISTER_COMMAND(create_maintenance_plan);
MIRELVA_REGISTER_COMMAND(update_maintenance_plan);
MIRELVA_REGISTER_COMMAND(delete_maintenance_plan);

}  // namespace mirelva::commands::maintenance_plan_commands
