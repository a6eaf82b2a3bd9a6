// Page commands of the DATABASE tab: a consistent backup into a chosen folder and the restore
// of a chosen backup. Both need a logged-in user.
#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "services/database_backup_service.h"

namespace mirelva::commands::database_backup_commands {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::database_backup_commands";
namespace service = services::database_backup_service;
}  // namespace

// Answers the full path of the backup file written.
Reply backup_database(Call& c, std::string folder) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  auto r = service::backup_database(c.pool(), folder);
  if (!r) log::error(kLog, "Failed to backup database: {}", r.error().debug());
  return c.reply(r);
}

// Answers null once the restored database is in use.
Reply restore_database(Call& c, std::string path) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  auto r = service::restore_database(c.pool(), path);
  if (!r) log::error(kLog, "Failed to restore database: {}", r.error().debug());
  return c.reply(r);
}

MIRELVA_REGISTER_COMMAND(backup_database);
MIRELVA_REGISTER_COMMAND(restore_database);

}  // namespace mirelva::commands::database_backup_commands
