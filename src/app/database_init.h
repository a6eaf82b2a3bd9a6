// Database start-up: finds or creates the database file, opens the pool, migrates.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/platform.h"
#include "commands/app_state.h"
#include "core/errors.h"

namespace mirelva::app {

inline constexpr std::string_view kDatabaseFile = "mirelva.db";
inline constexpr std::string_view kTemplateResource = "src/db/mirelva-empty-db.sqlite3";

Expected<std::shared_ptr<commands::AppState>, std::string> init_database(const commands::Platform& platform,
                                                                         db::PoolOptions options = {});

// Copies `from` to `to` through a temporary file in the destination folder, flushed to disk
// before it is renamed, so that `to` is either absent or complete.
Result<void> copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace mirelva::app
