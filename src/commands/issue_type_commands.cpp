// Page commands of the issue types; writes are made by the logged-in user.
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/issue_type_models.h"
#include "services/issue_type_service.h"

namespace mirelva::commands::issue_type_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::issue_type_commands";
namespace {
namespace service = services::issue_type_service;
}  // namespace

Reply get_issue_types(Call& c) { return c.reply(service::get_issue_types(c.pool()), "Failed to load issue_types: {}"); }

MIRELVA_REGISTER_COMMAND(get_issue_types);
MIRELVA_FORWARD_COMMAND(service, create_issue_type);
MIRELVA_FORWARD_COMMAND(service, update_issue_type);
MIRELVA_FORWARD_COMMAND(service, delete_issue_type);

}  // namespace mirelva::commands::issue_type_commands
