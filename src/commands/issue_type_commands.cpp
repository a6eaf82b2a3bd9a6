// Page commands of the issue types; writes are made by the logged-in user.
#include "core/log.h"
#include "commands/dispatcher.h"
#include "models/issue_type_models.h"
#include "services/issue_type_service.h"

namespace mirelva::commands::issue_type_commands {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::issue_type_commands";
namespace service = services::issue_type_service;
}  // namespace

Reply get_issue_types(Call& c) {
  auto r = service::get_issue_types(c.pool());
  if (!r) log::error(kLog, "Failed to load issue_types: {}", r.error().debug());
  return c.reply(r);
}

Reply create_issue_type(Call& c, models::CreateIssueType issue_type) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  return c.reply(service::create_issue_type(c.pool(), *user, issue_type));
}

Reply update_issue_type(Call& c, models::UpdateIssueType issue_type) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  return c.reply(service::update_issue_type(c.pool(), *user, issue_type));
}

Reply delete_issue_type(Call& c, int32_t issue_type_id) {
  return c.reply(service::delete_issue_type(c.pool(), issue_type_id));
}

MIRELVA_REGISTER_COMMAND(get_issue_types);
MIRELVA_REGISTER_COMMAND(create_issue_type);
MIRELVA_REGISTER_COMMAND(update_issue_type);
MIRELVA_REGISTER_COMMAND(delete_issue_type);

}  // namespace mirelva::commands::issue_type_commands
