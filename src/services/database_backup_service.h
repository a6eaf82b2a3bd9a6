// Backup and restore of the database file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "db/database.h"

namespace mirelva::services::database_backup_service {

// "mirelva_backup_YYYY-MM-DDTHH-MM-SS.db" for the given moment, in UTC.
std::string backup_file_name(std::chrono::system_clock::time_point when);

// Writes a consistent copy of the live database (what is still in the write-ahead log
// included) into `folder` under backup_file_name(now); answers the full path of the copy. The
// live database stays open and may be written meanwhile. An existing file is never replaced.
Result<std::string> backup_database(db::Pool& pool, const std::string& folder);

// Replaces the live database with the copy at `source`. The copy is first copied beside the live
// file and checked (an SQLite database that passes its quick check, of a schema version this
// application knows, holding the application's tables); a refused copy changes nothing. Then
// the pool is closed, the live file is kept as "mirelva.db.bak" (with its log folded in), the
// checked copy takes its place, and the pool is opened again and the schema migrated. If the
// restored file cannot be opened or migrated, the previous file is put back.
Result<void> restore_database(db::Pool& pool, const std::string& source);

}  // namespace mirelva::services::database_backup_service
