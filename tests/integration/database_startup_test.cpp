/*
 * Starts the application's database on throwaway folders and checks what comes out: the file, its
 * schema and modes, the log lines, and how the connection pool behaves. A test either lets
 * `init_database` create the file or prepares one with `write_db`, then reads the result through
 * the pool in the returned state. After a failed start no state is returned, so those tests look
 * at the file or the log directly. The log is shared by the whole process and is opened per test,
 * because the expected messages are read back from it. The later tests start twice on one file:
 * the first start gives the current schema, a script turns it into an older one, and the second
 * start must bring it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "app/database_init.h"
#include "app/startup.h"
#include "core/log.h"
#include "db/migrations.h"
#include "repositories/placement_repository.h"
#include "support/lot_balances_check.h"
#include "support/temp_env.h"

using namespace mirelva;
using namespace std::chrono_literals;

namespace {

// Takes a connection of its own from the pool, so a caller that already holds one needs a second
// to be available. The result is -1 both when the query fails and when it finds no row; only the
// failed query also fails the test.
int64_t scalar(db::Pool& pool, const std::string& sql) {
  auto c = pool.acquire();
  EXPECT_TRUE(c);
  auto v = (*c)->query_optional(sql, [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
  EXPECT_TRUE(v) << (v ? "" : v.error().message);
  return v && *v ? **v : -1;
}

// Keeps only the message part of each log line, in the order of the log, so a test can compare a
// whole sequence at once.
std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (auto& l : test::log_lines()) out.push_back(test::log_message(l));
  return out;
}

// A database file at a given user_version, with or without access_tokens.
void write_db(const std::filesystem::path& path, int version) {
  // `copy_file` neither creates folders nor replaces an existing file, so the parent has to be
  // made first and the target must not be there yet.
  std::filesystem::create_directories(path.parent_path());
  auto tmpl = test::resource_dir() / app::kTemplateResource;
  std::filesystem::copy_file(tmpl, path);
  // Plain SQLite is used here because going through `init_database` would already migrate the
  // file. Only the version number is changed: the tables stay those of the template, whatever
  // number is asked for. A failed ASSERT leaves this function alone, and the calling test goes on.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
  std::string sql = "PRAGMA user_version = " + std::to_string(version) + ";";
  ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
}

// `dir` is declared before `platform` because the platform is built from its path. The log is
// closed in TearDown, which runs before the members are destroyed, so it is no longer open in the
// folder when `dir` goes.
struct Fixture : ::testing::Test {
  test::TempDir dir;
  test::TestPlatform platform{dir.path()};
  void SetUp() override { log::open(dir.path() / "log"); }
  void TearDown() override { log::close(); }
  // Written out here rather than asked of the application, so a change of folder or file name
  // shows up as a failing test.
  std::filesystem::path db_path() { return dir.path() / "data" / "mirelva.db"; }
};

}  // namespace

TEST_F(Fixture, FirstStartCreatesFromTemplateAndMigrates) {
  auto state = app::init_database(platform);
  ASSERT_TRUE(state) << state.error();
  auto& pool = *(*state)->pool;
  EXPECT_EQ(scalar(pool, "PRAGMA user_version"), 2);
  EXPECT_EQ(scalar(pool, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='access_tokens'"), 1);
  EXPECT_EQ(scalar(pool, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='idx_access_tokens_user'"), 1);
  // SQLite keeps this setting per connection, not in the file, so the value 1 tells how the pool
  // sets up the connections it hands out.
  EXPECT_EQ(scalar(pool, "PRAGMA foreign_keys"), 1);
  pool.close();

  std::string q = test::log_lines().empty() ? "" : "";
  auto m = messages();
  std::string path = "\"" + db_path().string() + "\"";
  // The file is named in quotes in the messages about its path but without them in the
  // `database_url` line.
  std::vector<std::string> want = {
      "Directory dati: \"" + (dir.path() / "data").string() + "\"",
      "PATH destinazione database: " + path,
      "PATH destinazione database NON ESISTE. Creo cartella e file DB " + path,
      "Creata cartella di destinazione e copiato database VUOTO " + path,
      "database_url: sqlite:" + db_path().string(),
      "Migrazione schema -> v2",
      "Schema migrato: user_version = 2",
  };
  // Comparing the whole list also catches an extra message or a changed order.
  EXPECT_EQ(m, want);
  // No temporary copy is left behind.
  for (auto& e : std::filesystem::directory_iterator(dir.path() / "data"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Each start version is tried on a file of its own. A lower version is raised to 2, version 2 runs
// no step, and a higher one such as 5 is left as it is rather than lowered.
TEST_F(Fixture, VersionsBehaveAsMigrationTableSays) {
  struct Case {
    int start;
    int want_version;
    std::vector<std::string> migration_lines;
  };
  // Versions 0 and 1 give the same lines: a file at 0 logs just the step to v2, with no separate
  // line for a step to 1. The closing line is logged even when nothing was migrated.
  std::vector<Case> cases = {
      {0, 2, {"Migrazione schema -> v2", "Schema migrato: user_version = 2"}},
      {1, 2, {"Migrazione schema -> v2", "Schema migrato: user_version = 2"}},
      {2, 2, {"Schema migrato: user_version = 2"}},
      {5, 5, {"Schema migrato: user_version = 5"}},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    test::TestPlatform p(d.path());
    // Opens the log again in this case's folder, so that `messages()` does not mix in the lines of
    // the cases before.
    log::open(d.path() / "log");
    write_db(d.path() / "data" / "mirelva.db", c.start);
    auto state = app::init_database(p);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(scalar(*(*state)->pool, "PRAGMA user_version"), c.want_version) << c.start;
    (*state)->pool->close();
    // A start logs other lines too, such as the paths, so only the two kinds about migration are
    // kept for the comparison.
    std::vector<std::string> got;
    for (auto& m : messages())
      if (m.starts_with("Migrazione") || m.starts_with("Schema migrato")) got.push_back(m);
    EXPECT_EQ(got, c.migration_lines) << "start version " << c.start;
    // The message about a missing file must not appear, since `write_db` put one there before the
    // start.
    for (auto& m : messages()) EXPECT_EQ(m.find("NON ESISTE"), std::string::npos);
  }
}

TEST_F(Fixture, ExistingEmptyFileIsNeverOverwritten) {
  std::filesystem::create_directories(db_path().parent_path());
  // Opening and closing the stream leaves a file of zero bytes, which SQLite accepts as an empty
  // database with `user_version` 0. The start therefore migrates it instead of copying the
  // template.
  std::ofstream(db_path()).close();
  auto state = app::init_database(platform);
  ASSERT_TRUE(state) << state.error();
  auto& pool = *(*state)->pool;
  // SQLite adds `sqlite_sequence` by itself when a table uses AUTOINCREMENT, which is why one
  // migrated table counts as two.
  EXPECT_EQ(scalar(pool, "SELECT count(*) FROM sqlite_master WHERE type='table'"),
            2);  // access_tokens + sqlite_sequence
  // With the count above, this shows that the template was not copied over the file.
  EXPECT_EQ(scalar(pool, "SELECT count(*) FROM sqlite_master WHERE name='users'"), 0);
  pool.close();
}

// The start has already run the version 2 script, so this runs it over its own result. It succeeds
// only if its statements accept that what they create is already there.
TEST_F(Fixture, ScriptTwiceIsHarmless) {
  auto state = app::init_database(platform);
  ASSERT_TRUE(state);
  auto c = (*state)->pool->acquire();
  ASSERT_TRUE(c);
  EXPECT_TRUE((*c)->exec_script(std::string(db::migrations::script(2))));
}

TEST_F(Fixture, FailingMigrationKeepsEarlierVersionAndIsLogged) {
  // A users table missing makes nothing fail; a broken access_tokens name clash does.
  write_db(db_path(), 1);
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &h), SQLITE_OK);
  // Tables and views share one set of names in SQLite, and a view cannot be indexed. With the name
  // taken by a view, the step to version 2 can make neither its table nor the index on it.
  ASSERT_EQ(sqlite3_exec(h, "CREATE VIEW access_tokens AS SELECT 1 AS user_id;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
  auto state = app::init_database(platform);
  ASSERT_FALSE(state);
  bool logged = false;
  for (auto& m : messages()) logged |= m.starts_with("Errore database: ");
  EXPECT_TRUE(logged);
  // Read with plain SQLite, because the failed start gave no pool and another start would try the
  // migration again.
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &h), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "PRAGMA user_version", -1, &st, nullptr);
  sqlite3_step(st);
  // Still 1: the number must not move ahead of a step that failed, or the next start would skip
  // that step.
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  sqlite3_close(h);
}

TEST_F(Fixture, MissingTemplateLeavesNoDatabaseFile) {
  // Only the resource folder is replaced; the data folder still comes from `dir`, so `db_path()`
  // is where the file would have been made.
  struct NoTemplate : test::TestPlatform {
    using TestPlatform::TestPlatform;
    Expected<std::filesystem::path, std::string> resource_dir() const override { return "/nonexistent-mirelva"; }
  } p(dir.path());
  auto state = app::init_database(p);
  ASSERT_FALSE(state);
  // An empty or partial file left here would count as an existing database at the next start and,
  // as ExistingEmptyFileIsNeverOverwritten shows, would never be replaced by the template.
  EXPECT_FALSE(std::filesystem::exists(db_path()));
}

TEST_F(Fixture, ClosingLeavesNoWalFiles) {
  auto state = app::init_database(platform);
  ASSERT_TRUE(state);
  auto& pool = *(*state)->pool;
  {
    // The inner block gives both connections back before the pool is closed.
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    auto mode = (*c)->query_optional("PRAGMA journal_mode",
                                     [](const db::Row& r) -> DbResult<std::string> { return r.text(0); });
    ASSERT_TRUE(mode && *mode);
    EXPECT_EQ(**mode, "wal");
    // A write is needed to put something in the `-wal` file, so that its absence after the close
    // means something.
    ASSERT_TRUE((*c)->execute("INSERT INTO configurations (key, value) VALUES ('x', '1')"));
    auto c2 = pool.acquire();  // a second open connection
    ASSERT_TRUE(c2);
  }
  // SQLite removes this file when the last connection closes, so finding it here also shows that
  // connections given back stay open inside the pool.
  EXPECT_TRUE(std::filesystem::exists(db_path().string() + "-wal"));
  pool.close();
  // Both files go only when the last connection is closed cleanly; a single connection forgotten
  // by the pool would leave them on disk.
  EXPECT_FALSE(std::filesystem::exists(db_path().string() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(db_path().string() + "-shm"));
  EXPECT_EQ(pool.open_connections(), 0u);
  EXPECT_FALSE(pool.acquire());
  pool.close();  // twice is harmless
}

// Covers the queue of a pool with a single connection: first the order in which waiting threads
// are served, then what a waiting thread gets when the pool closes under it.
TEST_F(Fixture, WaitersAreServedInOrderAndRefusedOnClose) {
  ASSERT_TRUE(app::init_database(platform));
  // A second pool is opened on the file made by the start, to have options of its own. With one
  // connection every further `acquire` has to wait, and ten seconds is far more than the three
  // pauses of 50 ms, so no waiter times out.
  auto opened = db::Pool::open(db_path().string(), db::PoolOptions{.max_connections = 1, .acquire_timeout = 10s});
  ASSERT_TRUE(opened);
  auto pool = *opened;
  auto held = pool->acquire();
  ASSERT_TRUE(held);
  std::vector<int> order;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      // `c` is still held while the number is pushed, so the next waiter cannot be served before
      // it. `order` is therefore the order of serving, not of thread scheduling.
      auto c = pool->acquire();
      if (c) {
        std::lock_guard l(mu);
        order.push_back(i);
      }
    });
    std::this_thread::sleep_for(50ms);  // queue them in a known order
  }
  // Assigning an empty connection releases the held one; without this the three threads could not
  // finish and the joins would wait for their timeouts.
  held = db::PooledConnection();  // give back: the first waiter gets it, then the next ...
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  auto held2 = pool->acquire();
  ASSERT_TRUE(held2);
  auto waiter = std::async(std::launch::async, [&] { return pool->acquire(); });
  std::this_thread::sleep_for(50ms);
  // The close runs on a thread of its own because `held2` is still out. If it waits for that
  // connection, calling it here would never reach the line that gives it back.
  std::thread closer([&] { pool->close(); });
  // Collected before `held2` is given back, so the waiter cannot have been served. The code
  // checked below tells a refusal by the close from a timeout.
  auto refused = waiter.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, db::kPoolClosedCode);
  held2 = db::PooledConnection();
  closer.join();
  EXPECT_EQ(pool->open_connections(), 0u);
}

// The only connection is held by the same thread, so nobody can give it back and the second
// `acquire` has to end by itself after 100 ms, with the timeout code.
TEST_F(Fixture, AcquireTimesOut) {
  ASSERT_TRUE(app::init_database(platform));
  auto pool = db::Pool::open(db_path().string(), db::PoolOptions{.max_connections = 1, .acquire_timeout = 100ms});
  ASSERT_TRUE(pool);
  auto held = (*pool)->acquire();
  auto r = (*pool)->acquire();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, db::kPoolTimeoutCode);
}

TEST_F(Fixture, TransactionRollsBackUnlessCommitted) {
  auto state = app::init_database(platform);
  ASSERT_TRUE(state);
  auto& pool = *(*state)->pool;
  {
    // Left without a commit: the end of the block destroys `tx`, and that has to undo the insert.
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->execute("INSERT INTO configurations (key, value) VALUES (?, ?)", "a", "1"));
  }
  {
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    // An empty optional is bound as NULL, not as an empty text; the IS NULL in the last check
    // depends on it.
    ASSERT_TRUE(
        (*tx)->execute("INSERT INTO configurations (key, value) VALUES (?, ?)", "b", std::optional<std::string>{}));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(scalar(pool, "SELECT count(*) FROM configurations WHERE key='a'"), 0);
  EXPECT_EQ(scalar(pool, "SELECT count(*) FROM configurations WHERE key='b' AND value IS NULL"), 1);
}

// A write whose undo journal grows past several megabytes inside a transaction and a savepoint (a
// long sale grouped with other tablets' writes) is made, and undone whole when asked.
TEST_F(Fixture, WritesWithLargeUndoJournalsAreMade) {
  auto state = app::init_database(platform);
  ASSERT_TRUE(state);
  auto& pool = *(*state)->pool;
  // Each value is 50 random bytes written as 100 hex digits, so 100000 rows hold about 10 MB of
  // values. Random content keeps the rows from being alike.
  const std::string fill =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
      "INSERT INTO configurations (key, value) SELECT 'k' || i, hex(randomblob(50)) FROM n";
  {
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->execute(fill));
    ASSERT_TRUE(tx->commit());
  }
  auto tx = pool.begin_immediate();
  ASSERT_TRUE(tx);
  // Rewrites every filled row, so the transaction has to be able to bring all of them back.
  ASSERT_TRUE((*tx)->execute("UPDATE configurations SET value = 'a' || value WHERE key LIKE 'k%'"));
  ASSERT_TRUE((*tx)->exec_script("SAVEPOINT request"));
  // The same rows are rewritten inside the savepoint, which needs its own way back to the values
  // starting with 'a', on top of the transaction's.
  auto again = (*tx)->execute("UPDATE configurations SET value = 'b' || value WHERE key LIKE 'k%'");
  ASSERT_TRUE(again) << again.error().message;
  // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it, so that
  // the commit ends just the transaction.
  ASSERT_TRUE((*tx)->exec_script("ROLLBACK TO request; RELEASE request"));
  ASSERT_TRUE(tx->commit());
  // A value that kept the second update would read 'ba...' and be missing from this count. LIKE
  // ignores case for ASCII letters, but after the first update every filled value starts with 'a'
  // whatever its hex digits were.
  EXPECT_EQ(scalar(pool, "SELECT count(*) FROM configurations WHERE value LIKE 'a%'"), 100000);
  EXPECT_EQ(scalar(pool, "SELECT count(*) FROM configurations WHERE value LIKE 'b%'"), 0);
}

TEST_F(Fixture, StrictRowReadingRefusesWrongTypes) {
  auto state = app::init_database(platform);
  ASSERT_TRUE(state);
  auto c = (*state)->pool->acquire();
  ASSERT_TRUE(c);
  // One column for each kind: integer, text, NULL and real. SQLite's own column functions would
  // convert between them, turning 'x' into 0 for example, while `get` has to refuse.
  auto st = (*c)->prepare("SELECT 1, 'x', NULL, 2.5");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  auto row = st->row();
  EXPECT_EQ(*row.get<int64_t>(0), 1);
  EXPECT_FALSE(row.get<int64_t>(1));
  EXPECT_FALSE(row.get<std::string>(0));
  // NULL is refused for a plain string and accepted only by the optional type on the next line, so
  // a missing value cannot pass for an empty text.
  EXPECT_FALSE(row.get<std::string>(2));
  EXPECT_EQ(*row.get<std::optional<std::string>>(2), std::nullopt);
  EXPECT_DOUBLE_EQ(*row.get<double>(3), 2.5);
}

namespace {
unsigned mode_of(const std::filesystem::path& p) {
  // Zeroed first, so a failed `stat` gives mode 0, which matches none of the expected modes. The
  // mask drops the file type and keeps the permission and special bits.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
}  // namespace

// The database, its -wal/-shm files, the log and their folders are created for the user alone,
// whatever the process's umask lets through.
TEST_F(Fixture, CreatedFilesAndFoldersAreTheUsersAlone) {
  // With an empty mask the system takes no bits away, so the modes found below are exactly those
  // the code asked for. The mask belongs to the whole process and is put back before the first
  // ASSERT, which could leave the test early.
  const mode_t old_mask = ::umask(0);
  test::TempDir fresh;
  log::open(fresh.path() / "state" / "log");
  test::TestPlatform p(fresh.path() / "share");
  auto state = app::init_database(p);
  ::umask(old_mask);
  ASSERT_TRUE(state) << state.error();
  auto& pool = *(*state)->pool;
  {
    // A write makes sure `-wal` and `-shm` exist. The pool stays open until the modes have been
    // read, because closing it would remove both files.
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->execute("INSERT INTO configurations (key, value) VALUES ('x', '1')"));
  }
  log::info("mirelva_lib", "riga");
  const auto data = fresh.path() / "share" / "data";
  const std::pair<std::filesystem::path, unsigned> want[] = {
      {fresh.path() / "share", 0700u},
      {data, 0700u},
      {data / "mirelva.db", 0600u},
      {data / "mirelva.db-wal", 0600u},
      {data / "mirelva.db-shm", 0600u},
      {fresh.path() / "state", 0700u},
      {fresh.path() / "state" / "log", 0700u},
      {fresh.path() / "state" / "log" / "mirelva-logs.log", 0600u},
  };
  for (const auto& [path, mode] : want) EXPECT_EQ(mode_of(path), mode) << path;
  pool.close();
  log::close();
}

// A database made before files were created private opens and migrates as it always did.
TEST_F(Fixture, ExistingDatabaseKeepsItsModeAndWorks) {
  write_db(db_path(), 1);
  // Readable by everyone, unlike the 0600 of a newly created file; the check at the end wants this
  // mode unchanged after the migration.
  ASSERT_EQ(::chmod(db_path().c_str(), 0644), 0);
  auto state = app::init_database(platform);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(scalar(*(*state)->pool, "PRAGMA user_version"), 2);
  EXPECT_EQ(mode_of(db_path()), 0644u);
  (*state)->pool->close();
}

// A file from before the indexes of the latest logs gets them at its start, the same as a new
// file has them from its schema.
TEST_F(Fixture, AFileFromBeforeTheLaterIndexesGetsThem) {
  // Answers name and definition together, so an index made again under the same name but with
  // other columns counts as different.
  auto index_sql = [](db::Pool& pool) {
    auto c = pool.acquire();
    EXPECT_TRUE(c);
    auto rows = (*c)->query(
        "SELECT name || ': ' || sql FROM sqlite_master WHERE type = 'index' AND name IN "
        "('idx_maintenance_logs_latest', 'idx_sanitization_logs_plan_latest', 'idx_sanitization_logs_target_latest', "
        "'idx_lots_incoming_expiration', 'idx_delivery_documents_received', 'idx_lot_storage_open_lot') "
        "ORDER BY name",
        [](const db::Row& r) -> DbResult<std::string> { return r.get<std::string>(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  };
  // At version 2 no migration step runs, so the indexes dropped below can come back only through
  // work done at a start regardless of the version.
  write_db(db_path(), 2);
  std::vector<std::string> from_schema;
  {
    auto state = app::init_database(platform);
    ASSERT_TRUE(state) << state.error();
    from_schema = index_sql(*(*state)->pool);
    auto c = (*state)->pool->acquire();
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        (*c)->exec_script("DROP INDEX idx_maintenance_logs_latest; DROP INDEX idx_sanitization_logs_plan_latest; "
                          "DROP INDEX idx_sanitization_logs_target_latest; DROP INDEX idx_lots_incoming_expiration; "
                          "DROP INDEX idx_delivery_documents_received; DROP INDEX idx_lot_storage_open_lot;"));
    c = {};
    EXPECT_TRUE(index_sql(*(*state)->pool).empty());
    (*state)->pool->close();
  }
  // Guards the final comparison: two empty lists would be equal as well.
  ASSERT_EQ(from_schema.size(), 6u);
  auto state = app::init_database(platform);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(index_sql(*(*state)->pool), from_schema);
  (*state)->pool->close();
}

// A file from a version that made the index of a unit's open placements (no statement reads it
// any more) loses it at its start; its other indexes stay as they were.
TEST_F(Fixture, AFileWithAnIndexNoLongerReadLosesIt) {
  auto indexes = [](db::Pool& pool) {
    auto c = pool.acquire();
    EXPECT_TRUE(c);
    // SQLite stores no text for the indexes it makes itself for UNIQUE and PRIMARY KEY. Without
    // COALESCE the joined value would be NULL and the strict reading as a string would fail.
    auto rows =
        (*c)->query("SELECT name || ': ' || COALESCE(sql, '') FROM sqlite_master WHERE type = 'index' ORDER BY name",
                    [](const db::Row& r) -> DbResult<std::string> { return r.get<std::string>(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  };
  write_db(db_path(), 2);
  std::vector<std::string> current;
  {
    auto state = app::init_database(platform);
    ASSERT_TRUE(state) << state.error();
    current = indexes(*(*state)->pool);
    auto c = (*state)->pool->acquire();
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->exec_script(
        "CREATE INDEX idx_lot_storage_open_unit ON lot_storage(storage_unit_id, end_date, lot_id) WHERE end_date IS "
        "NULL"));
    c = {};
    // Confirms that the extra index is really in the file before the second start is asked to
    // remove it.
    EXPECT_EQ(indexes(*(*state)->pool).size(), current.size() + 1);
    (*state)->pool->close();
  }
  ASSERT_FALSE(current.empty());
  auto state = app::init_database(platform);
  ASSERT_TRUE(state) << state.error();
  // The full list is compared, so losing any other index would fail here too.
  EXPECT_EQ(indexes(*(*state)->pool), current);
  (*state)->pool->close();
}

// A food written back as it was (a delivery does so for each line's food) leaves its lots' kept
// placement rows alone; a file whose trigger recomputed them on every such write gets the current
// trigger at its start.
TEST_F(Fixture, AFoodWrittenBackUnchangedLeavesItsPlacementRowsAlone) {
  auto food_trigger = [](db::Pool& pool) {
    auto c = pool.acquire();
    EXPECT_TRUE(c);
    auto sql = (*c)->query_optional("SELECT sql FROM sqlite_master WHERE name = 'placement_rows_food_update'",
                                    [](const db::Row& r) -> DbResult<std::string> { return r.get<std::string>(0); });
    EXPECT_TRUE(sql && *sql);
    return sql && *sql ? **sql : std::string();
  };
  // The rows changed by writing food 1 back unchanged, its triggers' work included.
  auto changes_of_a_write_back = [](db::Pool& pool) {
    // `total_changes()` counts per connection and includes rows changed by triggers, so all three
    // statements have to use this same connection. The result is the difference between the two
    // counts, or -1 if one could not be read.
    auto c = pool.acquire();
    EXPECT_TRUE(c);
    auto n = (*c)->query_optional("SELECT total_changes()",
                                  [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
    // An UPDATE that sets equal values still changes the row for SQLite and still fires its
    // triggers; only a WHEN condition can hold them back.
    EXPECT_TRUE((*c)->execute("UPDATE foods SET name = name, gtin = gtin WHERE id = 1"));
    auto m = (*c)->query_optional("SELECT total_changes()",
                                  [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
    return n && m && *n && *m ? **m - **n : -1;
  };
  write_db(db_path(), 2);
  std::string current;
  {
    auto state = app::init_database(platform);
    ASSERT_TRUE(state) << state.error();
    auto& pool = *(*state)->pool;
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    // Foreign keys are off because the rows name a supplier, a unit of measure and a user that are
    // not inserted here. They are switched on again since the connection goes back to the pool.
    ASSERT_TRUE((*c)->exec_script(
        "PRAGMA foreign_keys = OFF; "
        "INSERT INTO storage_units (id, code, name) VALUES (1, 'F1', 'Frigo'); "
        "INSERT INTO foods (id, gtin, name) VALUES (1, '800', 'Farina'); "
        "INSERT INTO lots (id, lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "created_by) VALUES (1, 'a', 1, 'A1', 1, 'incoming', '2030-01-01', 1, 1), "
        "(2, 'b', 1, 'A2', 1, 'incoming', '2030-01-01', 1, 1); "
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "created_by) VALUES (1, 'incoming', 10, 1, 'x', 1), (2, 'incoming', 5, 1, 'x', 1); "
        "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (1, 1, 6, 'x'), (2, 1, 5, "
        "'x'); "
        "PRAGMA foreign_keys = ON;"));
    c = {};
    current = food_trigger(pool);
    // Just the food's own row: the kept rows of its two lots must not be written again.
    EXPECT_EQ(changes_of_a_write_back(pool), 1);
    c = pool.acquire();
    ASSERT_TRUE(c);
    // The opposite case: a real change of name has to reach the kept rows, or the condition would
    // be holding back too much.
    ASSERT_TRUE((*c)->exec_script("UPDATE foods SET name = 'Farina 00' WHERE id = 1"));
    EXPECT_EQ(test::placement_row_mismatches(**c), 0);
    // The trigger as files before it had it: every update of the food recomputes its lots' rows.
    const std::string when = " WHEN OLD.id IS NOT NEW.id OR OLD.name IS NOT NEW.name OR OLD.gtin IS NOT NEW.gtin";
    // The clause is cut out of the stored text, so `when` has to match the schema letter by
    // letter, spaces included. If the wording of the trigger changes, the ASSERT stops the test
    // here instead of building a wrong trigger.
    const auto at = current.find(when);
    ASSERT_NE(at, std::string::npos) << current;
    const std::string before = current.substr(0, at) + current.substr(at + when.size());
    ASSERT_TRUE((*c)->exec_script("DROP TRIGGER placement_rows_food_update; " + before));
    c = {};
    // Proves that the older trigger is in force; otherwise the count of 1 after the second start
    // would say nothing.
    EXPECT_GT(changes_of_a_write_back(pool), 1);
    pool.close();
  }
  auto state = app::init_database(platform);
  ASSERT_TRUE(state) << state.error();
  auto& pool = *(*state)->pool;
  EXPECT_EQ(food_trigger(pool), current);
  EXPECT_EQ(changes_of_a_write_back(pool), 1);
  auto c = pool.acquire();
  ASSERT_TRUE(c);
  EXPECT_EQ(test::placement_row_mismatches(**c), 0);
  c = {};
  pool.close();
}

// A file from before the kept rows of one unit's placements gets them at its start, with the same
// table, index and triggers as a new file has from its schema, filled from the placements it holds:
// the unit's answer is the one the file gave before, and the rows are kept from then on.
TEST_F(Fixture, AFileFromBeforeThePlacementRowsGetsThemFilled) {
  auto schema_sql = [](db::Connection& c) {
    // The triggers that fill the kept rows may sit on other tables, and `tbl_name` is then the
    // name of that other table, so they are found by their own name.
    auto rows = c.query(
        "SELECT type || ' ' || name || ': ' || sql FROM sqlite_master WHERE tbl_name = 'placement_rows' OR name LIKE "
        "'placement_rows%' ORDER BY type, name",
        [](const db::Row& r) -> DbResult<std::string> { return r.get<std::string>(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  };
  auto answer = [](db::Connection& c, int64_t unit) {
    auto text = repositories::placement_repository::get_lots_with_storage_by_unit(c, unit);
    EXPECT_TRUE(text);
    return text ? text->text : std::string();
  };
  write_db(db_path(), 2);
  std::vector<std::string> from_schema;
  std::string before;
  {
    auto state = app::init_database(platform);
    ASSERT_TRUE(state) << state.error();
    auto c = (*state)->pool->acquire();
    ASSERT_TRUE(c);
    from_schema = schema_sql(**c);
    // Two lots in unit 1, one of them also in unit 2, written with the kept rows in place.
    ASSERT_TRUE((*c)->exec_script(
        "PRAGMA foreign_keys = OFF; "
        "INSERT INTO storage_units (id, code, name) VALUES (1, 'F1', 'Frigo'), (2, 'F2', 'Freezer'); "
        "INSERT INTO foods (id, gtin, name) VALUES (1, '800', 'Farina'), (2, '801', 'Burro'); "
        "INSERT INTO lots (id, lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "created_by) VALUES (1, 'a', 1, 'A1', 1, 'incoming', '2030-01-01', 1, 1), "
        "(2, 'b', 1, 'B1', 2, 'incoming', '2030-01-01', 1, 1); "
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "created_by) VALUES (1, 'incoming', 10, 1, 'x', 1), (2, 'incoming', 2.5, 1, 'x', 1), (1, 'sale', 1.5, 1, 'x', "
        "1); "
        "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (1, 1, 6, 'x'), "
        "(2, 1, 2.5, 'x'), (1, 2, 4, 'x'); "
        "PRAGMA foreign_keys = ON;"));
    // Taken while the kept rows are maintained by their triggers, to be compared with the answer
    // after they have been rebuilt from the placements.
    before = answer(**c, 1);
    // One kept row for each of the three placements: lot 1 in units 1 and 2, lot 2 in unit 1.
    // `scalar` uses a second connection while `c` is held.
    EXPECT_EQ(scalar(*(*state)->pool, "SELECT COUNT(*) FROM placement_rows"), 3);
    ASSERT_TRUE((*c)->exec_script(test::placement_rows_drop()));
    EXPECT_TRUE(schema_sql(**c).empty());
    c = {};
    (*state)->pool->close();
  }
  ASSERT_EQ(from_schema.size(), 17u);  // the table, its index and fifteen triggers
  // Lot B1 must be in the answer now, or its absence at the end of the test would prove nothing.
  ASSERT_NE(before.find("\"lot_number\":\"B1\""), std::string::npos) << before;
  auto state = app::init_database(platform);
  ASSERT_TRUE(state) << state.error();
  auto c = (*state)->pool->acquire();
  ASSERT_TRUE(c);
  EXPECT_EQ(schema_sql(**c), from_schema);
  EXPECT_EQ(answer(**c, 1), before);
  EXPECT_EQ(test::placement_row_mismatches(**c), 0);
  // Lot 2 came in with 2.5 and 2.5 is sold, which leaves 0. The lot has to leave the unit's answer
  // through the triggers alone, with no further start.
  ASSERT_TRUE(
      (*c)->exec_script("PRAGMA foreign_keys = OFF; INSERT INTO inventory_movements (lot_id, movement_type, quantity, "
                        "unit_of_measure_id, movement_date, created_by) VALUES (2, 'sale', 2.5, 1, 'x', 1)"));
  EXPECT_EQ(answer(**c, 1).find("\"lot_number\":\"B1\""), std::string::npos);
  EXPECT_EQ(test::placement_row_mismatches(**c), 0);
  c = {};
  (*state)->pool->close();
}
