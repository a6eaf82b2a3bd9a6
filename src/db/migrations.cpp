#include "db/migrations.h"

#include <fmt/format.h>

#include "core/log.h"

namespace mirelva::db::migrations {
namespace {
constexpr std::string_view kLog = "mirelva_lib::db::migrations";

constexpr std::string_view kScript1 = "-- baseline (schema completo dal bundle, nessun DDL)";
constexpr std::string_view kScript2 =
    "-- Token di accesso al server LAN (Accesso LAN)\n"
    "CREATE TABLE IF NOT EXISTS access_tokens (\n"
    "    id          INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "    user_id     INTEGER NOT NULL,\n"
    "    token_hash  TEXT    NOT NULL,\n"
    "    name        TEXT,\n"
    "    created_at  TEXT    NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    expires_at  TEXT,\n"
    "    active      INTEGER NOT NULL DEFAULT 1,\n"
    "    FOREIGN KEY (user_id) REFERENCES users(id)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_access_tokens_user ON access_tokens(user_id);\n";
}  // namespace

std::string_view script(int version) {
  switch (version) {
    case 1: return kScript1;
    case 2: return kScript2;
    default: return {};
  }
}

Result<void> set_user_version(Pool& pool, int version) {
  auto c = TRY_DB(pool.acquire());
  TRY_DB(c->exec_script(fmt::format("PRAGMA user_version = {}", version)));
  return {};
}

Result<int> migrate(Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  TRY_DB(c->exec_script("PRAGMA foreign_keys = OFF"));
  auto rows = TRY_DB(c->query("PRAGMA user_version", [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }));
  int version = rows.empty() ? 0 : static_cast<int>(rows.front());
  if (version == 0) {
    TRY(set_user_version(pool, 1));
    version = 1;
  }
  for (int n = version + 1; n <= kLatestVersion; ++n) {
    log::info(kLog, "Migrazione schema -> v{}", n);
    TRY_DB(c->exec_script(std::string(script(n))));
    TRY(set_user_version(pool, n));
    version = n;
  }
  TRY_DB(c->exec_script("PRAGMA foreign_keys = ON"));
  log::info(kLog, "Schema migrato: user_version = {}", version);
  return version;
}

}  // namespace mirelva::db::migrations
