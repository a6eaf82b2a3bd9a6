// Page commands of the issue types; writes are made by the logged-in user.
#include "commands/dispatcher.h"
#include "models/issue_type_models.h"
#include "services/issue_type_service.h"

namespace mirelva::commands::issue_type_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::issue_type_commands";
namespace {
namespace service = services::issue_type_service;
}  // namespace

Reply get_issue_types(Call& c) {
  return c.reply(service::get_issue_types(c.pool()), "Failed to load issue_types: {}");
}

Reply create_issue_type(Call& c, Acting by, models::CreateIssueType issue_type) {
  return c.reply(service::create_issue_type(c.pool(), by, issue_type));
}

Reply update_issue_type(Call& c, Acting by, models::UpdateIssueType issue_type) {
  return c.reply(service::update_issue_type(c.pool(), by, issue_type));
}

Reply delete_issue_type(Call& c, int32_t issue_type_id) {
  return c.reply(service::delete_issue_type(c.pool(), issue_type_id));
}

MIRELVA_REGISTER_COMMAND(get_issue_types);
MIRELVA_REGISTER_COMMAND(create_issue_type);
MIRELVA_REGISTER_COMMAND(update_issue_type);
MIRELVA_REGISTER_COMMAND(delete_issue_type);

}  // namespace mirelva::commands::issue_type_commands
