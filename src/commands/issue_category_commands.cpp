// Page commands of the issue categories; writes are made by the logged-in user.
#include "core/log.h"
#include "commands/dispatcher.h"
#include "models/issue_category_models.h"
#include "services/issue_category_service.h"

namespace mirelva::commands::issue_category_commands {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::issue_category_commands";
namespace service = services::issue_category_service;
}  // namespace

Reply get_issue_categories(Call& c) {
  auto r = service::get_issue_categories(c.pool());
  if (!r) log::error(kLog, "Failed to load issue_categories: {}", r.error().debug());
  return c.reply(r);
}

Reply create_issue_category(Call& c, models::CreateIssueCategory category) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  return c.reply(service::create_issue_category(c.pool(), *user, category));
}

Reply update_issue_category(Call& c, models::UpdateIssueCategory category) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  return c.reply(service::update_issue_category(c.pool(), *user, category));
}

Reply delete_issue_category(Call& c, int32_t category_id) {
  return c.reply(service::delete_issue_category(c.pool(), category_id));
}

MIRELVA_REGISTER_COMMAND(get_issue_categories);
MIRELVA_REGISTER_COMMAND(create_issue_category);
MIRELVA_REGISTER_COMMAND(update_issue_category);
MIRELVA_REGISTER_COMMAND(delete_issue_category);

}  // namespace mirelva::commands::issue_category_commands
