// Backup and restore of the database through the dispatcher on a real temporary database.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "db/migrations.h"
#include "services/access_token_service.h"
#include "services/database_backup_service.h"
#include "support/dispatcher_fixture.h"
#include "support/lot_balances_check.h"

namespace mirelva::test {
namespace {
namespace fs = std::filesystem;

// Opens a file on its own (outside the pool) and answers the first text of `sql`.
std::string ask(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "<no open>";
  }
  sqlite3_stmt* st = nullptr;
  std::string out = "<no row>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    out = "<error> " + std::string(sqlite3_errmsg(db));
  else if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DatabaseBackupTest : public DispatcherTest {
 protected:
  fs::path live() const { return db.state->pool->path(); }
  fs::path folder() {
    fs::path f = db.dir.path() / "backups";
    fs::create_directories(f);
    return f;
  }
  int64_t add_note(const std::string& name) {
    exec("INSERT INTO configurations (key, value, data_type) VALUES (?, 'x', 'string')", name);
    return scalar("SELECT COUNT(*) FROM configurations WHERE key LIKE 'nota-%'");
  }
  std::string backup() {
    auto path = ok("backup_database", {{"folder", folder().string()}});
    return path.is_string() ? path.get<std::string>() : std::string();
  }
};

TEST_F(DatabaseBackupTest, TheNameIsTheUtcMomentWithoutFraction) {
  using namespace std::chrono;
  // 24 October 2025, 12:34:56.789 UTC
  auto when = system_clock::time_point(seconds(1761309296)) + milliseconds(789);
  EXPECT_EQ(services::database_backup_service::backup_file_name(when), "mirelva_backup_2025-10-24T12-34-56.db");
}

TEST_F(DatabaseBackupTest, ABackupIsAWholeDatabaseInTheChosenFolder) {
  login();
  add_note("nota-1");
  std::string path = backup();
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                               std::regex(R"(mirelva_backup_\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.db)")))
      << path;
  EXPECT_EQ(fs::path(path).parent_path(), folder());
  EXPECT_EQ(ask(path, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(ask(path, "SELECT value FROM configurations WHERE key = 'nota-1'"), "x");
  EXPECT_EQ(ask(path, "PRAGMA user_version"), std::to_string(db::migrations::kLatestVersion));
  // Only the finished file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(DatabaseBackupTest, BackupRefusals) {
  EXPECT_EQ(err("backup_database", {{"folder", folder().string()}}), "Nessun utente autenticato");
  login();
  const std::pair<std::string, std::string> cases[] = {
      {"", "La cartella di backup non esiste: "},
      {(db.dir.path() / "manca").string(), "La cartella di backup non esiste: " + (db.dir.path() / "manca").string()},
      {live().string(), "La cartella di backup non esiste: " + live().string()},  // a file, not a folder
  };
  for (const auto& [dir, text] : cases) EXPECT_EQ(err("backup_database", {{"folder", dir}}), text) << dir;
}

// Writers keep committing pairs of rows on their own connections while backups are taken: every
// copy opens, passes the integrity check and holds whole transactions only.
TEST_F(DatabaseBackupTest, ABackupTakenWhileAnotherConnectionWritesIsConsistent) {
  login();
  exec("CREATE TABLE carico (n INTEGER)");
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0};
  std::thread writer([&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(live().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    for (int i = 0; !stop; ++i) {
      std::string sql = "BEGIN IMMEDIATE; INSERT INTO carico VALUES (" + std::to_string(i) +
                        "); INSERT INTO carico SELECT randomblob(2000) FROM (SELECT 1); COMMIT;";
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) ++commits;
    }
    sqlite3_close(db);
  });
  while (commits < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::string> copies;
  for (int i = 0; i < 3; ++i) {
    fs::path dir = folder() / std::to_string(i);
    fs::create_directories(dir);
    auto path = ok("backup_database", {{"folder", dir.string()}});
    copies.push_back(path.get<std::string>());
  }
  stop = true;
  writer.join();
  for (const auto& copy : copies) {
    EXPECT_EQ(ask(copy, "PRAGMA integrity_check"), "ok") << copy;
    int rows = std::stoi(ask(copy, "SELECT COUNT(*) FROM carico"));
    EXPECT_GT(rows, 0) << copy;
    EXPECT_EQ(rows % 2, 0) << copy << ": half a transaction";
  }
}

TEST_F(DatabaseBackupTest, RestoreBringsBackTheBackupAndKeepsThePreviousFile) {
  login();
  add_note("nota-prima");
  std::string path = backup();
  add_note("nota-dopo");
  ASSERT_EQ(scalar("SELECT COUNT(*) FROM configurations WHERE key LIKE 'nota-%'"), 2);

  EXPECT_EQ(ok("restore_database", {{"path", path}}), Json(nullptr));
  // The pool serves the restored file at once: what was written after the backup is gone.
  EXPECT_FALSE(db.state->pool->is_closed());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM configurations WHERE key LIKE 'nota-%'"), 1);
  EXPECT_EQ(text("SELECT key FROM configurations WHERE key LIKE 'nota-%'"), "nota-prima");
  EXPECT_TRUE(ok("get_configurations").is_array());
  // The previous file is kept whole, its log folded in; no temporary or stale file is left.
  for (const char* left : {".restore", ".bak-wal", ".restore-wal"}) {
    fs::path p = live();
    p += left;
    EXPECT_FALSE(fs::exists(p)) << p;
  }
  fs::path bak = live();
  bak += ".bak";
  EXPECT_EQ(ask(bak, "SELECT COUNT(*) FROM configurations WHERE key LIKE 'nota-%'"), "2");
  // The backup file itself is untouched and can be restored again.
  EXPECT_EQ(ask(path, "PRAGMA integrity_check"), "ok");
  add_note("nota-ancora");
  EXPECT_EQ(ok("restore_database", {{"path", path}}), Json(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM configurations WHERE key LIKE 'nota-%'"), 1);
}

// A backup from before the lot balances and the lot links comes back with them, computed from its
// movements and placements, its batches and compositions, and kept from then on.
TEST_F(DatabaseBackupTest, ARestoredOlderBackupGetsItsLotBalancesAndLinks) {
  const int64_t user = login();
  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Produttore Uno')");
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) "
      "VALUES ('111', 'Farina', 1, 1, 1)");
  for (const char* number : {"A1", "A2"}) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "created_by) VALUES ('0b8f7d1e-0000-4000-8000-000000000001', 1, ?, 1, 'incoming', '', 1, ?)",
        std::string(number), user);
  }
  auto move = [&](int64_t lot, const char* type, double quantity) {
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "created_by) VALUES (?, ?, ?, 1, 'x', ?)",
        lot, std::string(type), quantity, user);
  };
  move(1, "incoming", 10.1);
  move(1, "sale", 0.3);
  move(2, "incoming", 4);
  exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (1, 1, 2.5, 'x')");
  // A batch of lot 2 made with lot 1 (twice), and lot 1 held in lot 2 as well.
  exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('B1', 2, 'x')");
  for (int i = 0; i < 2; ++i)
    exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (1, 1, 1)");
  exec("INSERT INTO lot_components (parent_lot_id, component_lot_id) VALUES (2, 1)");
  std::string path = backup();
  ASSERT_FALSE(path.empty());
  {
    // The file as a version without balances left it: no table, no triggers, no indexes.
    sqlite3* older = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &older), SQLITE_OK);
    const char* drop =
        "DROP TABLE lot_balances; DROP TRIGGER lot_balances_movement_insert; "
        "DROP TRIGGER lot_balances_movement_delete; DROP TRIGGER lot_balances_movement_update; "
        "DROP TRIGGER lot_balances_placement_insert; DROP TRIGGER lot_balances_placement_delete; "
        "DROP TRIGGER lot_balances_placement_update; DROP TRIGGER lot_balances_lot_update; "
        "DROP TRIGGER lot_balances_lot_delete; DROP TABLE lot_links; DROP TRIGGER lot_links_ingredient_insert; "
        "DROP TRIGGER lot_links_ingredient_delete; DROP TRIGGER lot_links_ingredient_update; "
        "DROP TRIGGER lot_links_batch_insert; DROP TRIGGER lot_links_batch_delete; DROP TRIGGER "
        "lot_links_batch_update; "
        "DROP TRIGGER lot_links_component_insert; DROP TRIGGER lot_links_component_delete; "
        "DROP TRIGGER lot_links_component_update;";
    EXPECT_EQ(sqlite3_exec(older, drop, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(older);
  }
  ASSERT_EQ(ask(path, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%lot_balances%' OR name LIKE '%lot_links%'"),
            "0");
  move(1, "waste", 1);

  EXPECT_EQ(ok("restore_database", {{"path", path}}), Json(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_balances"), 2);
  EXPECT_EQ(text("SELECT CAST(stock AS TEXT) || ' ' || CAST(placed AS TEXT) FROM lot_balances WHERE lot_id = 1"),
            "9.8 2.5");
  // The same triggers as a new database's keep them from now on.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'lot_balances_%'"), 8);
  move(2, "sale", 1.5);
  auto c = db.state->pool->acquire();
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(lot_balance_mismatches(**c), 0);
  EXPECT_NEAR(ok("get_warehouse_situation")[0]["quantity_available"].get<double>(), 12.3, 1e-9);
  // The links: lot 1 into lot 2, recorded three times; kept as the rows change.
  EXPECT_EQ(text("SELECT source_lot_id || '>' || target_lot_id || ' x' || links FROM lot_links"), "1>2 x3");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'lot_links_%'"), 9);
  exec("DELETE FROM lot_components");
  EXPECT_EQ(lot_link_mismatches(**c), 0);
  EXPECT_EQ(ok("trace_forward", {{"lotId", 1}}).size(), 2u);
}

// Sums of the lots in stock kept in a file whose balances then went away (a version without them
// wrote movements the kept sums never saw) are dropped when the balances come back: the key
// figures after the restore are those of the movements.
TEST_F(DatabaseBackupTest, ARestoredBackupDropsStockSumsKeptBeforeItsBalancesWentAway) {
  const int64_t user = login();
  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Produttore Uno')");
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) "
      "VALUES ('111', 'Farina', 1, 1, 1)");
  exec(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
      "created_by) VALUES ('0b8f7d1e-0000-4000-8000-000000000001', 1, 'A1', 1, 'incoming', '', 1, ?)",
      user);
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) VALUES (1, 'incoming', 10.5, 1, 'x', ?)",
      user);
  EXPECT_EQ(ok("get_dashboard_kpis")["stock_quantity"], 10.5);
  ASSERT_GT(scalar("SELECT COUNT(*) FROM stock_sums"), 0);
  std::string path = backup();
  ASSERT_FALSE(path.empty());
  {
    sqlite3* older = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &older), SQLITE_OK);
    // Nor had it the placements' kept rows, whose triggers read the balances.
    const std::string drop =
        "DROP TABLE lot_balances; DROP TABLE food_balances; DROP TRIGGER lot_balances_movement_insert; "
        "DROP TRIGGER lot_balances_movement_delete; DROP TRIGGER lot_balances_movement_update; "
        "DROP TRIGGER lot_balances_placement_insert; DROP TRIGGER lot_balances_placement_delete; "
        "DROP TRIGGER lot_balances_placement_update; DROP TRIGGER lot_balances_lot_update; "
        "DROP TRIGGER lot_balances_lot_delete; " +
        placement_rows_drop() +
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "created_by) VALUES (1, 'sale', 4, 1, 'x', 1);";
    EXPECT_EQ(sqlite3_exec(older, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(older);
  }
  EXPECT_EQ(ok("restore_database", {{"path", path}}), Json(nullptr));
  Json k = ok("get_dashboard_kpis");
  EXPECT_EQ(k["lots_in_stock"], 1);
  EXPECT_EQ(k["stock_quantity"], 6.5);
  auto c = db.state->pool->acquire();
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(stock_sum_mismatches(**c), 0);
}

// A backup readable by everyone comes back as a database for the user alone.
TEST_F(DatabaseBackupTest, ARestoredDatabaseIsTheUsersAlone) {
  login();
  std::string path = backup();
  fs::permissions(path,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(ok("restore_database", {{"path", path}}), Json(nullptr));
  EXPECT_EQ(fs::status(live()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read)
      << "the backup is left as it is";
}

// A token made after the backup is unknown to the restored database: a LAN check that passed a
// moment before the restore (and may have been kept in memory) is refused after it.
TEST_F(DatabaseBackupTest, TokensAreCheckedAgainstTheRestoredDatabase) {
  int64_t owner = login();
  std::string path = backup();
  auto made = ok("lan_access_token_create", {{"userId", owner}, {"name", "tablet"}, {"daysValid", 30}});
  std::string token = made["token"].get<std::string>();
  namespace tokens = services::access_token_service;
  for (int i = 0; i < 2; ++i) {
    auto before = tokens::validate_token(*db.state->pool, token);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(*before, std::optional<int64_t>(owner));
  }
  EXPECT_EQ(ok("restore_database", {{"path", path}}), Json(nullptr));
  auto after = tokens::validate_token(*db.state->pool, token);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, std::nullopt);
}

TEST_F(DatabaseBackupTest, ARefusedFileChangesNothing) {
  login();
  add_note("nota-1");
  std::string good = backup();
  const fs::path dir = folder();
  std::string header("SQLite format 3\0", 16);

  // A corrupt database: a good backup with its second half overwritten.
  std::string bytes = read_file(good);
  for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  write_file(dir / "rotto.db", bytes);
  // A foreign database: valid SQLite without the application's tables.
  {
    sqlite3* db = nullptr;
    sqlite3_open((dir / "altro.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE ricette (id INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // A database of a later version.
  fs::copy_file(good, dir / "futuro.db");
  {
    sqlite3* db = nullptr;
    sqlite3_open((dir / "futuro.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  write_file(dir / "testo.db", "questo non è un database\n");
  write_file(dir / "vuoto.db", "");
  write_file(dir / "formato4.db", std::string("SQLite format 4\0", 16) + std::string(4080, '\0'));

  const std::pair<std::string, std::string> cases[] = {
      {"testo.db", "Il file selezionato non è un database valido"},
      {"vuoto.db", "Il file selezionato non è un database valido"},
      {"formato4.db", "Il file selezionato non è un database valido"},
      {"rotto.db", "Il file selezionato è danneggiato (controllo di integrità non superato)"},
      {"altro.db", "Il file selezionato non è un database di Mirelva"},
      {"futuro.db", "Il file selezionato viene da una versione più recente dell'applicazione"},
      {"manca.db", "Il file da ripristinare non esiste: " + (dir / "manca.db").string()},
  };
  for (const auto& [name, refusal] : cases) {
    EXPECT_EQ(err("restore_database", {{"path", (dir / name).string()}}), refusal) << name;
    EXPECT_FALSE(db.state->pool->is_closed()) << name;
    EXPECT_EQ(text("SELECT value FROM configurations WHERE key = 'nota-1'"), "x") << name;
    fs::path bak = live(), tmp = live();
    bak += ".bak";
    tmp += ".restore";
    EXPECT_FALSE(fs::exists(bak)) << name;
    EXPECT_FALSE(fs::exists(tmp)) << name;
  }
  EXPECT_EQ(err("restore_database", {{"path", live().string()}}), "Il file selezionato è il database in uso");
}

TEST_F(DatabaseBackupTest, RestoreNeedsALoggedInUser) {
  EXPECT_EQ(err("restore_database", {{"path", "/tmp/x.db"}}), "Nessun utente autenticato");
}

}  // namespace
}  // namespace mirelva::test
