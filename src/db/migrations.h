// Schema versions on SQLite's user_version. See README.md beside this file for where a new
// table goes.
#pragma once

#include <span>
#include <string_view>

#include "core/errors.h"
#include "db/database.h"

namespace mirelva::db::migrations {

inline constexpr int kLatestVersion = 2;

// Script of version n (1-based); empty outside 1..kLatestVersion.
std::string_view script(int version);

// Brings the schema to the latest version; gives the version reached. Every step runs on one
// connection, in its own transaction together with its user_version, with foreign keys off;
// a failed step leaves the database at the version before it.
Result<int> migrate(Pool& pool);

// The same with the given scripts (scripts[n - 1] brings version n - 1 to n; the first is the
// baseline and never runs).
Result<int> migrate(Pool& pool, std::span<const std::string_view> scripts);

}  // namespace mirelva::db::migrations
