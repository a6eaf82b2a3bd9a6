// Schema versions on SQLite's user_version.
#pragma once

#include <memory>
#include <string_view>

#include "core/errors.h"
#include "db/database.h"

namespace mirelva::db::migrations {

inline constexpr int kLatestVersion = 2;

// Script of version n (1-based).
std::string_view script(int version);

Result<void> set_user_version(Pool& pool, int version);

// Brings the schema to the latest version; gives the version reached.
Result<int> migrate(Pool& pool);

}  // namespace mirelva::db::migrations
