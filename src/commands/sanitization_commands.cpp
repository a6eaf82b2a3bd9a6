// Page commands of the sanitization plans and logs. Writes act as the logged-in user; failures
// answer {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "models/sanitization_models.h"
#include "services/sanitization_service.h"

namespace mirelva::commands::sanitization_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::sanitization_commands";
namespace {
namespace service = services::sanitization_service;
}  // namespace

Reply get_sanitization_plans(Call& c) { return c.reply(service::get_sanitization_plans(c.pool())); }

Reply create_sanitization_plan(Call& c, Acting by, models::SanitizationPlanDto plan) {
  return c.reply(service::create_sanitization_plan(c.pool(), by, plan));
}

Reply update_sanitization_plan(Call& c, Acting by, models::SanitizationPlanDto plan) {
  return c.reply(service::update_sanitization_plan(c.pool(), by, plan));
}

Reply delete_sanitization_plan(Call& c, Acting by, int64_t plan_id) {
  return c.reply(service::delete_sanitization_plan(c.pool(), by, plan_id));
}

Reply get_sanitization_logs(Call& c) { return c.reply(service::get_sanitization_logs(c.pool())); }

Reply get_sanitization_log_by_id(Call& c, int64_t log_id) {
  return c.reply(service::get_sanitization_log_by_id(c.pool(), log_id));
}

Reply create_sanitization_log(Call& c, Acting by, models::SanitizationLogDto log) {
  return c.reply(service::create_sanitization_log(c.pool(), by, log));
}

Reply update_sanitization_log(Call& c, Acting by, models::SanitizationLogDto log) {
  return c.reply(service::update_sanitization_log(c.pool(), by, log));
}

Reply delete_sanitization_log(Call& c, Acting by, int64_t log_id) {
  return c.reply(service::delete_sanitization_log(c.pool(), by, log_id));
}

MIRELVA_REGISTER_COMMAND(get_sanitization_plans);
MIRELVA_REGISTER_COMMAND(create_sanitization_plan);
MIRELVA_REGISTER_COMMAND(update_sanitization_plan);
MIRELVA_REGISTER_COMMAND(delete_sanitization_plan);
MIRELVA_REGISTER_COMMAND(get_sanitization_logs);
MIRELVA_REGISTER_COMMAND(get_sanitization_log_by_id);
MIRELVA_REGISTER_COMMAND(create_sanitization_log);
MIRELVA_REGISTER_COMMAND(update_sanitization_log);
MIRELVA_REGISTER_COMMAND(delete_sanitization_log);

}  // namespace mirelva::commands::sanitization_commands
