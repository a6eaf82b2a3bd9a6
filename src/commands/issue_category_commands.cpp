// Page commands of the issue categories; writes are made by the logged-in user.
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/issue_category_models.h"
#include "services/issue_category_service.h"

namespace mirelva::commands::issue_category_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::issue_category_commands";
namespace {
namespace service = services::issue_category_service;
}  // namespace

Reply get_issue_categories(Call& c) {
  return c.reply(service::get_issue_categories(c.pool()), "Failed to load issue_categories: {}");
}

MIRELVA_REGISTER_COMMAND(get_issue_categories);
MIRELVA_FORWARD_COMMAND(service, create_issue_category);
MIRELVA_FORWARD_COMMAND(service, update_issue_category);
MIRELVA_FORWARD_COMMAND(service, delete_issue_category);

}  // namespace mirelva::commands::issue_category_commands
