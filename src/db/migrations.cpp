#include "db/migrations.h"

#include <fmt/format.h>

#include "core/log.h"
#include "db/food_balances_sql.h"
#include "db/lot_balances_sql.h"
#include "db/lot_links_sql.h"
#include "db/placement_rows_sql.h"
#include "db/stock_sums_sql.h"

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

constexpr std::string_view kScripts[] = {kScript1, kScript2};

static_assert(std::size(kScripts) == kLatestVersion);

DbResult<int64_t> read_pragma(Connection& c, const char* name) {
  auto rows =
      TRY(c.query(fmt::format("PRAGMA {}", name), [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }));
  return rows.empty() ? 0 : rows.front();
}

// Foreign keys off while the steps run (a step may rebuild a table that others refer to), and
// back to what they were on every way out, so the connection returns to the pool as it came.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(Connection& c) : c_(c) {}
  DbResult<void> apply() {
    was_on_ = TRY(read_pragma(c_, "foreign_keys")) != 0;
    TRY(c_.exec_script("PRAGMA foreign_keys = OFF"));
    applied_ = true;
    return {};
  }
  ~ForeignKeysOff() {
    if (!applied_) return;
    // The pragma does nothing inside a transaction. run_step never leaves one open; should one
    // be, its step has already failed and been reported.
    if (c_.in_transaction()) (void)c_.exec_script("ROLLBACK");
    // No caller is left to hand a failure to: it is logged.
    if (auto r = c_.exec_script(was_on_ ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF"); !r)
      log::error(kLog, "Errore database: {}", r.error().text());
  }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  Connection& c_;
  bool was_on_ = true;
  bool applied_ = false;
};

// One step: its script and the new user_version commit together, or neither does.
DbResult<void> run_step(Connection& c, int version, std::string_view script) {
  TRY(c.exec_script("BEGIN IMMEDIATE"));
  auto r = c.exec_script(std::string(script));
  if (r) r = c.exec_script(fmt::format("PRAGMA user_version = {}", version));
  if (r) r = c.exec_script("COMMIT");
  // The step's error is the one reported; the rollback only undoes what it had done.
  if (!r && c.in_transaction()) (void)c.exec_script("ROLLBACK");
  return r;
}

}  // namespace

std::string_view script(int version) {
  if (version < 1 || version > kLatestVersion) return {};
  return kScripts[version - 1];
}

// Creates a kept table (the lot balances, the lot links), its indexes and triggers where missing,
// and fills it from the rows it is kept from when the database had none yet.
static DbResult<void> ensure_kept(Connection& c, std::string_view table, std::initializer_list<std::string_view> from,
                                  std::string_view create, std::string_view fill) {
  auto has = [&](std::string_view name) -> DbResult<bool> {
    auto rows = TRY(c.query(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
        [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }, std::string(name)));
    return !rows.empty() && rows.front() > 0;
  };
  const bool kept = TRY(has(table));
  for (std::string_view source : from) {
    if (!TRY(has(source))) return {};
  }
  TRY(c.exec_script("BEGIN IMMEDIATE"));
  // Every statement is IF NOT EXISTS: a file that has the table gets only what it lacks.
  auto r = c.exec_script(std::string(create));
  if (r && !kept) r = c.exec_script(std::string(fill));
  if (r) r = c.exec_script("COMMIT");
  if (!r && c.in_transaction()) (void)c.exec_script("ROLLBACK");
  return r;
}

// Creates the foods' sums and their triggers where missing, and computes the row of each food that
// has received lots and no row (every food the first time; later the foods whose lots changed
// since), each from its own lots.
static DbResult<void> refresh_food_balances(Connection& c) {
  auto tables = TRY(
      c.query_optional("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('lot_balances', 'foods')",
                       [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }));
  if (!tables || *tables != 2) return {};
  TRY(c.exec_script("BEGIN IMMEDIATE"));
  auto r = c.exec_script(std::string(kFoodBalances));
  if (r) {
    auto foods =
        c.query(kFoodsWithoutBalances, [](const Row& row) -> DbResult<int64_t> { return row.get<int64_t>(0); });
    if (!foods) r = std::unexpected(foods.error());
    for (size_t i = 0; r && foods && i < foods->size(); ++i)
      if (auto e = c.execute(kFillFoodBalance, (*foods)[i]); !e) r = std::unexpected(e.error());
  }
  if (r) r = c.exec_script("COMMIT");
  if (!r && c.in_transaction()) (void)c.exec_script("ROLLBACK");
  return r;
}

// Creates the sums of the lots in stock and their triggers where missing. Rows kept while the
// balances were away (a file whose balances were just filled again) are dropped.
static DbResult<void> ensure_stock_sums(Connection& c, bool balances_were_there) {
  auto tables =
      TRY(c.query_optional("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('lot_balances', "
                           "'foods', 'food_categories')",
                           [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }));
  if (!tables || *tables != 3) return {};
  TRY(c.exec_script("BEGIN IMMEDIATE"));
  auto r = c.exec_script(std::string(kStockSums));
  if (r && !balances_were_there) r = c.exec_script("DELETE FROM stock_sums");
  if (r) r = c.exec_script("COMMIT");
  if (!r && c.in_transaction()) (void)c.exec_script("ROLLBACK");
  return r;
}

// Indexes that came after their table: a file from before them gets them at its start (a new file
// has them from the schema files, which hold the same statements). Each is made only where its
// table is.
struct LaterIndex {
  std::string_view table;
  std::string_view create;
};
constexpr LaterIndex kLaterIndexes[] = {
    {"lots",
     "CREATE INDEX IF NOT EXISTS idx_lots_incoming_expiration ON lots(expiration_date) WHERE lot_type = 'incoming'"},
    {"delivery_documents",
     "CREATE INDEX IF NOT EXISTS idx_delivery_documents_received ON delivery_documents(received_date)"},
    {"maintenance_logs",
     "CREATE INDEX IF NOT EXISTS idx_maintenance_logs_latest ON maintenance_logs(equipment_id, storage_unit_id, "
     "maintenance_type, performed_at, id, next_due_date)"},
    {"sanitization_logs",
     "CREATE INDEX IF NOT EXISTS idx_sanitization_logs_plan_latest ON sanitization_logs(sanitization_plan_id, "
     "performed_at, id, next_due_date) WHERE sanitization_plan_id IS NOT NULL"},
    {"sanitization_logs",
     "CREATE INDEX IF NOT EXISTS idx_sanitization_logs_target_latest ON sanitization_logs(sanitization_plan_id, "
     "equipment_id, storage_unit_id, area, sanitization_type, performed_at, id, next_due_date) WHERE "
     "sanitization_plan_id IS NULL"},
    {"lot_storage",
     "CREATE INDEX IF NOT EXISTS idx_lot_storage_open_lot ON lot_storage(lot_id, end_date, id, storage_unit_id, "
     "quantity, start_date) WHERE end_date IS NULL"},
};

static DbResult<void> ensure_later_indexes(Connection& c) {
  for (const auto& index : kLaterIndexes) {
    auto there = c.query_optional(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
        [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }, std::string(index.table));
    if (!there) return std::unexpected(there.error());
    if (!*there || **there == 0) continue;
    if (auto r = c.exec_script(std::string(index.create)); !r) return r;
  }
  return {};
}

// Indexes an earlier version made that no statement reads any more: a file that has one loses it
// at its start (a new file never has them).
constexpr std::string_view kDroppedIndexes[] = {
    // A unit's open placements: one unit's placements are read from their kept rows.
    "idx_lot_storage_open_unit",
};

static DbResult<void> drop_unread_indexes(Connection& c) {
  for (std::string_view name : kDroppedIndexes) {
    auto there = TRY(c.query_optional(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?",
        [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }, std::string(name)));
    if (!there || *there == 0) continue;
    TRY(c.exec_script(fmt::format("DROP INDEX IF EXISTS {}", name)));
  }
  return {};
}

// Balances kept by an earlier version (each movement added the whole lot up again, without the
// dashboard's two sums) are dropped with what goes with them, so that the start makes them again
// from the movements, kept the current way.
static DbResult<void> drop_earlier_balances(Connection& c) {
  auto tables =
      TRY(c.query_optional("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'lot_balances'",
                           [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }));
  if (!tables || *tables == 0) return {};
  auto current =
      TRY(c.query_optional(kLotBalancesCurrent, [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }));
  if (current && *current > 0) return {};
  log::info(kLog, "Saldi dei lotti di una versione precedente: ricalcolati");
  TRY(c.exec_script("BEGIN IMMEDIATE"));
  // The placements' kept rows read the balances: they are made again after them.
  auto r = c.exec_script(std::string(kDropLotBalances) + std::string(kDropPlacementRows));
  if (r) r = c.exec_script("COMMIT");
  if (!r && c.in_transaction()) (void)c.exec_script("ROLLBACK");
  return r;
}

// Creates the kept rows of the by-unit placement view and their triggers where missing, filled
// from the placements when the file had none yet, and filled again when the lot balances they are
// computed from were just made again (their stock may differ from what an earlier version kept).
static DbResult<void> ensure_placement_rows(Connection& c, bool balances_were_there) {
  auto tables = TRY(c.query_optional(
      "SELECT COUNT(*), SUM(name = 'placement_rows') FROM sqlite_master WHERE type = 'table' AND name IN "
      "('placement_rows', 'lot_storage', 'lots', 'foods', 'inventory_movements', 'lot_balances')",
      [](const Row& r) -> DbResult<std::pair<int64_t, int64_t>> {
        return std::pair{r.int64(0), r.int64(1)};
      }));
  // A file without one of the tables they are kept from gets none.
  if (!tables || tables->first - tables->second != 5) return {};
  const bool kept = tables->second > 0;
  TRY(c.exec_script("BEGIN IMMEDIATE"));
  // A food's rows are computed again only when its id, name or barcode really changes (a delivery
  // writes its foods back as they were, line by line): a file from before gets the trigger anew.
  DbResult<void> r;
  {
    auto old_food_trigger = c.query_optional(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'placement_rows_food_update' AND "
        "instr(sql, ' WHEN ') = 0",
        [](const Row& row) -> DbResult<int64_t> { return row.int64(0); });
    if (!old_food_trigger)
      r = std::unexpected(old_food_trigger.error());
    else if (*old_food_trigger && **old_food_trigger > 0)
      r = c.exec_script("DROP TRIGGER placement_rows_food_update");
  }
  if (r) r = c.exec_script(std::string(kPlacementRows));
  if (r && kept && !balances_were_there) r = c.exec_script("DELETE FROM placement_rows");
  if (r && (!kept || !balances_were_there)) r = c.exec_script(std::string(kFillPlacementRows));
  if (r) r = c.exec_script("COMMIT");
  if (!r && c.in_transaction()) (void)c.exec_script("ROLLBACK");
  return r;
}

Result<int> migrate(Pool& pool) {
  auto version = TRY(migrate(pool, kScripts));
  auto c = TRY(pool.acquire());
  TRY(drop_earlier_balances(*c));
  auto balances =
      TRY(c->query_optional("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'lot_balances'",
                            [](const Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }));
  TRY(ensure_kept(*c, "lot_balances", {"inventory_movements"}, kLotBalances, kFillLotBalances));
  TRY(ensure_stock_sums(*c, balances && *balances > 0));
  TRY(refresh_food_balances(*c));
  TRY(ensure_later_indexes(*c));
  TRY(drop_unread_indexes(*c));
  TRY(ensure_placement_rows(*c, balances && *balances > 0));
  TRY(ensure_kept(*c, "lot_links", {"production_batches", "production_batch_ingredients", "lot_components"}, kLotLinks,
                  kFillLotLinks));
  return version;
}

Result<int> migrate(Pool& pool, std::span<const std::string_view> scripts) {
  auto c = TRY(pool.acquire());
  ForeignKeysOff fk(*c);
  TRY(fk.apply());
  int version = static_cast<int>(TRY(read_pragma(*c, "user_version")));
  if (version == 0) {
    // A database without a version is the baseline schema: it is marked, nothing runs.
    TRY(run_step(*c, 1, {}));
    version = 1;
  }
  for (int n = version + 1; n <= static_cast<int>(scripts.size()); ++n) {
    log::info(kLog, "Migrazione schema -> v{}", n);
    TRY(run_step(*c, n, scripts[n - 1]));
    version = n;
  }
  log::info(kLog, "Schema migrato: user_version = {}", version);
  return version;
}

}  // namespace mirelva::db::migrations
