// Requests that write run beside the event loops: a write that waits for the database leaves the
// loop that read it free for its other connections.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "support/lan_fixture.h"
#include "web/router.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using namespace std::chrono_literals;

namespace {

struct WriterLanTest : TokenLanTest {
  WriterLanTest() : TokenLanTest("writer-token") {}
  void prepare() override {
    // One loop: every connection below is served by the same thread.
    web::ServerLimits limits;
    limits.event_loops = 1;
    web::lan_server::set_limits(limits);
    exec("INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FR1', 'Frigo', 0, 4)");
  }
  std::string reading(const std::string& at) {
    return R"({"id": 0, "storage_unit_id": 1, "recorded_by_user_id": )" + std::to_string(uid) +
           R"(, "recorded_at": ")" + at + R"(", "temperature": 3, "notes": ""})";
  }
};

// Another program holds the database's write lock: the reading sent meanwhile waits for it, and
// the reads sent after it on other connections are answered while it waits. Once the lock is let
// go the reading is stored and acknowledged.
TEST_F(WriterLanTest, AWriteWaitingForTheLockLeavesTheLoopToTheReads) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(env.db.state->pool->path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto write =
      std::async(std::launch::async, [&] { return send("POST", "/api/temperatures", reading("2024-05-01T08:30")); });
  std::this_thread::sleep_for(200ms);  // the reading is in hand, waiting for the lock
  for (const char* target : {"/api/users", "/api/storage-units", "/api/temperatures", "/api/users"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
  }
  // A read whose input comes as a body is served with the reads, not queued behind the write.
  auto traced = send("POST", "/api/traceability/forward", R"({"lot_id": 1})");
  EXPECT_NE(traced.status, 0);
  // The lock is still held: the reading is not answered yet, and nothing is stored.
  EXPECT_EQ(write.wait_for(0s), std::future_status::timeout);

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  auto saved = write.get();
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, "Dati salvati correttamente");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs WHERE recorded_at = '2024-05-01T08:30'"), 1);
}

// Writes from many tablets at once each get their own answer, and each acknowledged one is stored
// once; a refused one (a change to a reading that does not exist) fails alone.
TEST_F(WriterLanTest, ConcurrentWritesKeepTheirOwnAnswers) {
  constexpr int kTablets = 8, kEach = 6;
  std::vector<std::future<std::vector<int>>> tablets;
  for (int t = 0; t < kTablets; ++t)
    tablets.push_back(std::async(std::launch::async, [&, t] {
      std::vector<int> statuses;
      for (int i = 0; i < kEach; ++i) {
        std::string body = reading(fmt::format("2024-06-{:02}T{:02}:00", t + 1, i));
        if (i == kEach - 1) body = R"([9999, 1, 1, "2024-07-01T00:00", 3, null])";  // no such reading
        statuses.push_back(send("POST", "/api/temperatures", body).status);
      }
      return statuses;
    }));
  int stored = 0;
  for (auto& f : tablets) {
    auto statuses = f.get();
    for (int i = 0; i < kEach; ++i) {
      if (i == kEach - 1) {
        EXPECT_EQ(statuses[i], 500);
      } else {
        EXPECT_EQ(statuses[i], 200);
        ++stored;
      }
    }
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs WHERE recorded_at LIKE '2024-06-%'"), stored);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs WHERE recorded_at LIKE '2024-07-%'"), 0);
}

// Writes queued together share one transaction and one commit: each keeps its own answer, a
// failing one undoes nothing of the others, and every acknowledged one is in the file afterwards,
// seen from a connection of its own.
TEST_F(WriterLanTest, GroupedWritesKeepTheirOwnAnswersAndFailures) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(env.db.state->pool->path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  struct Case {
    std::string body;
    int status;
    const char* at;  // the reading stored when acknowledged
  };
  const std::vector<Case> cases = {
      {reading("2024-08-01T01:00"), 200, "2024-08-01T01:00"},
      {reading("2024-08-01T02:00"), 200, "2024-08-01T02:00"},
      {R"([9999, 1, 1, "2024-08-02T00:00", 3, null])", 500, "2024-08-02T00:00"},  // no such reading
      {reading("2024-08-01T03:00"), 200, "2024-08-01T03:00"},
      {R"([9998, 1, 1, "2024-08-03T00:00", 3, null])", 500, "2024-08-03T00:00"},
      {reading("2024-08-01T04:00"), 200, "2024-08-01T04:00"},
      {reading("2024-08-01T05:00"), 200, "2024-08-01T05:00"},
  };
  // The first write waits for the lock; the others queue behind it and go as one group.
  std::vector<std::future<Response>> answers;
  for (const auto& c : cases) {
    answers.push_back(std::async(std::launch::async, [&] { return send("POST", "/api/temperatures", c.body); }));
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(200ms);
  const uint64_t commits_before = db::write_generation();
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

  int acknowledged = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    auto r = answers[i].get();
    if (r.status == 200) ++acknowledged;
    EXPECT_EQ(r.status, cases[i].status) << cases[i].body << ": " << r.body;
    if (cases[i].status == 200) {
      EXPECT_EQ(r.body, "Dati salvati correttamente");
    }
  }
  for (const auto& c : cases) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM temperature_logs WHERE recorded_at = ?", -1, &st, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(st, 1, c.at, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), c.status == 200 ? 1 : 0) << c.at;
    sqlite3_finalize(st);
  }
  sqlite3_close(other);
  // The first write alone, the ones queued behind it together: two commits for five writes (a
  // send slowed by a loaded machine may make a group of its own; never one commit each).
  EXPECT_EQ(acknowledged, 5);
  EXPECT_LT(db::write_generation() - commits_before, 5u);
}

// A connection of the pool in a write transaction, as the writer holds it while it lends it to the
// handlers, and an empty table to write in.
struct LentConnectionTest : WriterLanTest {
  void SetUp() override {
    WriterLanTest::SetUp();
    if (HasFatalFailure()) return;
    exec("CREATE TABLE scratch (v INTEGER)");
    auto c = env.db.state->pool->acquire();
    ASSERT_TRUE(c);
    held.emplace(std::move(*c));
    ASSERT_TRUE((*held)->exec_script("BEGIN IMMEDIATE"));
  }
  std::optional<db::PooledConnection> held;
};

// On the connection lent to a writer, the transactions of the handlers are savepoints of the
// writer's own: one kept, one rolled back and one abandoned each end alone, and only the commit
// of the writer's transaction stores what was kept.
TEST_F(LentConnectionTest, TransactionsOnALentConnectionAreSavepoints) {
  auto& pool = *env.db.state->pool;
  {
    db::LentConnection lent(pool, **held);
    auto same = pool.acquire();
    ASSERT_TRUE(same);
    EXPECT_EQ(&**same, &**held);
    auto kept = pool.begin_immediate();
    ASSERT_TRUE(kept);
    ASSERT_TRUE((*kept)->execute("INSERT INTO scratch VALUES (1)"));
    {
      auto inner = pool.begin();  // nested inside the one still open
      ASSERT_TRUE(inner);
      ASSERT_TRUE((*inner)->execute("INSERT INTO scratch VALUES (2)"));
      ASSERT_TRUE(inner->rollback());
    }
    ASSERT_TRUE(kept->commit());
    {
      auto abandoned = pool.begin_immediate();
      ASSERT_TRUE(abandoned);
      ASSERT_TRUE((*abandoned)->execute("INSERT INTO scratch VALUES (3)"));
    }
    EXPECT_TRUE((*held)->in_transaction());
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM scratch"), 0);  // not committed yet
  ASSERT_TRUE((*held)->exec_script("COMMIT"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM scratch"), 1);
  EXPECT_EQ(scalar("SELECT SUM(v) FROM scratch"), 1);
}

// While the connection is lent nothing commits on it: a stray COMMIT rolls the lender's
// transaction back, and once that is gone neither a write alone nor a transaction of its own is
// stored, so the lender, seeing its transaction ended, knows that nothing of it was kept.
TEST_F(LentConnectionTest, NothingCommitsOnALentConnection) {
  auto& pool = *env.db.state->pool;
  {
    db::LentConnection lent(pool, **held);
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->execute("INSERT INTO scratch VALUES (1)"));
    EXPECT_FALSE((*c)->exec_script("COMMIT"));
    EXPECT_FALSE((*held)->in_transaction());
    EXPECT_FALSE((*c)->execute("INSERT INTO scratch VALUES (2)"));
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->execute("INSERT INTO scratch VALUES (3)"));
    EXPECT_FALSE(tx->commit());
    EXPECT_FALSE((*held)->in_transaction());
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM scratch"), 0);
  // The loan over, the connection commits again.
  ASSERT_TRUE((*held)->execute("INSERT INTO scratch VALUES (4)"));
  EXPECT_EQ(scalar("SELECT SUM(v) FROM scratch"), 4);
}

// Which requests go to the writer: those of a route that may write.
TEST(WriterRoutes, OnlyRequestsOfRoutesThatMayWriteGoToTheWriter) {
  auto router = web::router::build_router(web::WebState{});
  struct Case {
    const char* method;
    const char* path;
    bool writes;
  };
  for (const Case& c :
       {Case{"GET", "/api/users", false}, Case{"HEAD", "/api/users", false}, Case{"POST", "/api/temperatures", true},
        Case{"DELETE", "/api/temperatures/3", true}, Case{"PUT", "/api/sanitization-logs/3", true},
        Case{"POST", "/api/sanitization-logs", true}, Case{"POST", "/api/traceability/forward", false},
        Case{"POST", "/api/traceability/backward", false}, Case{"POST", "/api/recalls/preview", false},
        Case{"POST", "/api/recalls", true}, Case{"POST", "/api/auth", false},
        Case{"PUT", "/api/users", false},  // no such method: answered 405 at once
        Case{"POST", "/index.html", false}}) {
    web::HttpRequest req;
    req.method = c.method;
    req.path = c.path;
    EXPECT_EQ(router->writes(req), c.writes) << c.method << " " << c.path;
  }
}

}  // namespace
