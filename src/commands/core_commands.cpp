// Commands of the core itself: the platform name and closing the database pool.
#include "commands/dispatcher.h"

namespace mirelva::commands::core_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::core_commands";

// Answered at once on the caller's thread; this build runs on Linux.
Reply get_platform(Call&) { return Json("linux"); }

// Closes the shared pool (the configuration page does it before it replaces the database file);
// every later database operation fails until the process starts again.
Reply close_db_pool(Call& c) {
  c.state().pool->close();
  return Json("Pool SQLite chiuso correttamente.");
}

MIRELVA_REGISTER_COMMAND(get_platform);
MIRELVA_REGISTER_COMMAND(close_db_pool);

}  // namespace mirelva::commands::core_commands
