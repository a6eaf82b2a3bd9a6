// SQL of the database file as a whole: the copy of a backup, and the checks of a file before it
// replaces the live one (a restore). The failures are given as they come: the caller words its
// own refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "db/database.h"

namespace mirelva::repositories::database_file_repository {

// Writes a copy of the database to the new file at `path` (one consistent snapshot, log included).
DbResult<void> copy_into(db::Connection& c, const std::string& path);

// The first line of "PRAGMA quick_check" ("ok" for a sound file), none when it gives no row.
DbResult<std::optional<std::string>> quick_check(db::Connection& c);
// "PRAGMA user_version".
DbResult<std::optional<std::string>> user_version(db::Connection& c);
// Whether the file holds a table of that name.
DbResult<bool> has_table(db::Connection& c, std::string_view name);

}  // namespace mirelva::repositories::database_file_repository
