// Migration steps: one connection, one transaction per step with its user_version, foreign
// keys off while they run and back on afterwards, whatever happens.
#include "db/migrations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_env.h"

using namespace mirelva;

namespace {

// One scenario run on a fresh database. The version counts the scripts that were committed, so
// three good scripts end at 3, and a failure in the third leaves 2 together with the tables of the
// first two.
struct Case {
  const char* name;
  std::vector<std::string_view> scripts;
  bool ok;
  int64_t version_after;
  std::vector<std::string> tables_after;
};

// Gives -1 when the query fails or returns no row. No expected value here is -1, so such a failure
// also shows up in the caller's comparison.
int64_t scalar(db::Pool& pool, const std::string& sql) {
  auto c = pool.acquire();
  EXPECT_TRUE(c);
  auto v = (*c)->query(sql, [](const db::Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); });
  EXPECT_TRUE(v);
  return v && !v->empty() ? v->front() : -1;
}

// Sorted by name, so expected lists must be alphabetical: the case that creates p before c expects
// {"c", "p"}.
std::vector<std::string> tables(db::Pool& pool) {
  auto c = pool.acquire();
  EXPECT_TRUE(c);
  auto v = (*c)->query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
                       [](const db::Row& r) -> DbResult<std::string> { return r.get<std::string>(0); });
  EXPECT_TRUE(v);
  return v ? *v : std::vector<std::string>{};
}

}  // namespace

TEST(Migrations, StepsCommitWithTheirVersionOrNotAtAll) {
  const std::vector<Case> cases = {
      {"every step runs", {"", "CREATE TABLE a(x);", "CREATE TABLE b(y);"}, true, 3, {"a", "b"}},
      {"a failing step leaves the version before it and nothing of itself",
       {"", "CREATE TABLE a(x);", "CREATE TABLE b(y); INSERT INTO nowhere VALUES (1);"},
       false,
       2,
       {"a"}},
      {"the first step fails", {"", "CREATE TABLE a(x); SELECT * FROM nowhere;"}, false, 1, {}},
      {"a step may leave rows that refer to nothing for a later step to mend",
       {"",
        "CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE c(p_id INTEGER REFERENCES p(id));"
        "INSERT INTO c VALUES (7);"},
       true,
       2,
       {"c", "p"}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    auto path = dir.path() / "m.db";
    // Puts an empty file at the path before the pool opens it. SQLite reads a zero-length file as
    // an empty database.
    std::ofstream(path).close();
    // One connection: a step that asked the pool for a second one would wait and fail.
    db::PoolOptions options;
    options.max_connections = 1;
    options.acquire_timeout = std::chrono::milliseconds(500);
    auto pool = db::Pool::open(path.string(), options);
    ASSERT_TRUE(pool) << c.name;

    auto r = db::migrations::migrate(**pool, c.scripts);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    // A failed run has no version to compare. The stored user_version below is checked in both
    // outcomes.
    if (r) {
      EXPECT_EQ(*r, c.version_after) << c.name;
    }
    EXPECT_EQ(scalar(**pool, "PRAGMA user_version"), c.version_after) << c.name;
    EXPECT_EQ(tables(**pool), c.tables_after) << c.name;
    EXPECT_EQ(scalar(**pool, "PRAGMA foreign_keys"), 1) << c.name << ": the connection went back with foreign keys off";
    (*pool)->close();
  }
}

TEST(Migrations, ADatabaseAtTheLatestVersionIsLeftAsItIs) {
  test::TempDir dir;
  auto path = dir.path() / "m.db";
  std::ofstream(path).close();
  auto pool = db::Pool::open(path.string());
  ASSERT_TRUE(pool);
  const std::vector<std::string_view> scripts = {"", "CREATE TABLE a(x);"};
  ASSERT_EQ(db::migrations::migrate(**pool, scripts), Result<int>(2));
  // A step run again would fail here, because table a already exists.
  EXPECT_EQ(db::migrations::migrate(**pool, scripts), Result<int>(2));
  EXPECT_EQ(tables(**pool), std::vector<std::string>{"a"});
  (*pool)->close();
}
