// Page commands of the departments. Writes act as the logged-in user; failures answer
// {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "models/department_models.h"
#include "services/department_service.h"

namespace mirelva::commands::department_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::department_commands";
namespace {
namespace service = services::department_service;
}  // namespace

Reply get_departments(Call& c) { return c.reply(service::get_departments(c.pool())); }

Reply get_departments_active(Call& c) { return c.reply(service::get_departments_active(c.pool())); }

Reply create_department(Call& c, Acting by, models::CreateDepartment department) {
  return c.reply(service::create_department(c.pool(), by, std::move(department)));
}

Reply update_department(Call& c, Acting by, models::UpdateDepartment department) {
  return c.reply(service::update_department(c.pool(), by, std::move(department)));
}

Reply delete_department(Call& c, Acting by, int64_t department_id) {
  return c.reply(service::delete_department(c.pool(), by, department_id));
}

MIRELVA_REGISTER_COMMAND(get_departments);
MIRELVA_REGISTER_COMMAND(get_departments_active);
MIRELVA_REGISTER_COMMAND(create_department);
MIRELVA_REGISTER_COMMAND(update_department);
MIRELVA_REGISTER_COMMAND(delete_department);

}  // namespace mirelva::commands::department_commands
