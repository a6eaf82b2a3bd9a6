// Page commands of the DATABASE tab: a consistent backup into a chosen folder and the restore
// of a chosen backup. Both need a logged-in user.
#include "commands/dispatcher.h"
#include "services/database_backup_service.h"

namespace mirelva::commands::database_backup_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::database_backup_commands";
namespace {
namespace service = services::database_backup_service;
}  // namespace

// Answers the full path of the backup file written.
Reply backup_database(Call& c, Acting, std::string folder) {
  return c.reply(service::backup_database(c.pool(), folder), "Failed to backup database: {}");
}

// Answers null once the restored database is in use.
Reply restore_database(Call& c, Acting, std::string path) {
  return c.reply(service::restore_database(c.pool(), path), "Failed to restore database: {}");
}

MIRELVA_REGISTER_COMMAND(backup_database);
MIRELVA_REGISTER_COMMAND(restore_database);

}  // namespace mirelva::commands::database_backup_commands
