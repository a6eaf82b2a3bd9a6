// Kept answers of the read routes: whatever writes the database — a LAN route, a statement of a
// page command on the shared pool, a transaction, a table emptied at once, a file replaced while
// the pool was closed — the very next read answers from the rows, and the token is checked on
// every request, kept answer or not.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "support/lan_fixture.h"
#include "web/answer_cache.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

struct AnswerCacheLanTest : TokenLanTest {
  AnswerCacheLanTest() : TokenLanTest("cache-token") {}

  // Runs a script on a connection of its own, outside the server's pool (as another program would).
  void outside(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(env.db.state->pool->path().c_str(), &raw), SQLITE_OK);
    sqlite3_busy_timeout(raw, 5000);
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  // The same through the sqlite3 program: a write of another process.
  void other_process(const std::string& sql) {
    const std::string command = "sqlite3 '" + env.db.state->pool->path() + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST_F(AnswerCacheLanTest, EveryWriteIsSeenByTheNextRead) {
  auto& pool = *env.db.state->pool;
  struct Case {
    std::string name;
    std::string read;             // the route read before and after
    std::function<void()> write;  // what changes its rows
    std::string seen;             // text the answer holds after the write, and not before
  };
  const std::vector<Case> cases{
      {"a LAN write", "/api/storage-types",
       [&] { ASSERT_EQ(send("POST", "/api/storage-types", R"({"name": "Abbattitore"})").status, 200); }, "Abbattitore"},
      {"a LAN update of the list read", "/api/storage-types",
       [&] {
         auto id = scalar("SELECT id FROM storage_types WHERE name = 'Abbattitore'");
         ASSERT_EQ(send("PUT", "/api/storage-types/" + std::to_string(id),
                        R"({"id": )" + std::to_string(id) + R"(, "name": "Cella"})")
                       .status,
                   200);
       },
       "Cella"},
      {"a statement of a page command on the shared pool", "/api/users",
       [&] { exec("UPDATE users SET first_name = 'Giuseppe' WHERE id = " + std::to_string(uid)); }, "Giuseppe"},
      {"a committed transaction", "/api/departments",
       [&] {
         auto tx = pool.begin_immediate();
         ASSERT_TRUE(tx) << tx.error().message;
         ASSERT_TRUE((*tx)->execute("INSERT INTO departments (code, name) VALUES ('PA', 'Pasticceria')"));
         ASSERT_TRUE(tx->commit());
       },
       "Pasticceria"},
      {"a row added by a page command's statement", "/api/units-of-measure",
       [&] {
         exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('Q', 'Quintale', 'q', 'massa')");
       },
       "Quintale"},
      {"a table emptied in one statement", "/api/allergens", [&] { exec("DELETE FROM allergens"); }, "[]"},
      {"the file written while the pool was closed (a restore)", "/api/issue-types",
       [&] {
         pool.close();
         sqlite3* raw = nullptr;
         ASSERT_EQ(sqlite3_open(pool.path().c_str(), &raw), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(
                       raw,
                       "INSERT INTO issue_categories (code, name) VALUES ('RI', 'Ripristino');"
                       "INSERT INTO issue_types (issue_category_id, code, name) SELECT MAX(id), 'ZZ', 'Ripristinato' "
                       "FROM issue_categories",
                       nullptr, nullptr, nullptr),
                   SQLITE_OK)
             << sqlite3_errmsg(raw);
         sqlite3_close(raw);
         pool.reopen();
       },
       "Ripristinato"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = get(c.read);
    ASSERT_EQ(before.status, 200) << before.body;
    auto again = get(c.read);
    EXPECT_EQ(again.body, before.body) << "an unchanged read answers the same bytes";
    // Each answer carries the time it was sent: the rest of the head is the same.
    auto without_date = [](auto headers) {
      std::erase_if(headers, [](const auto& h) { return h.first == "date"; });
      return headers;
    };
    EXPECT_EQ(without_date(again.headers), without_date(before.headers));
    if (c.seen != "[]") {
      EXPECT_EQ(before.body.find(c.seen), std::string::npos);
    }
    c.write();
    auto after = get(c.read);
    ASSERT_EQ(after.status, 200) << after.body;
    if (c.seen == "[]") {
      EXPECT_EQ(after.body, "[]");
    } else {
      EXPECT_NE(after.body.find(c.seen), std::string::npos) << after.body;
    }
  }
}

// The placements of a unit and the warehouse situation are kept too: each is read anew after a
// write to any table it reads, be it through a trigger that keeps its rows.
TEST_F(AnswerCacheLanTest, PlacementsAndWarehouseAreReadAnewAfterTheWritesTheyRead) {
  exec("INSERT INTO storage_types (name) VALUES ('Refrigerato')");
  exec("INSERT INTO storage_units (code, name) VALUES ('FR1', 'Frigo')");
  exec("INSERT INTO storage_unit_type (storage_id, storage_type) VALUES (1, 1)");
  add_owner_food("Bottega", "800", "Farina");
  add_lot_of_ten("L1", "incoming", "incoming");
  struct Case {
    std::string name;
    std::string read;
    std::function<void()> write;
    std::string seen;  // in the answer after the write, and not before
  };
  const std::vector<Case> cases{
      {"a placement made over the LAN", "/api/lot-storage/by-storage/1",
       [&] {
         auto placed = send("POST", "/api/lot-storage",
                            R"([{"id": 0, "lot_id": 1, "storage_unit_id": 1, "quantity": 4, "start_date": ""}])");
         ASSERT_EQ(placed.status, 200) << placed.body;
       },
       "\"L1\""},
      {"a food renamed (its lots' kept rows rewritten by a trigger)", "/api/lot-storage/by-storage/1",
       [&] { exec("UPDATE foods SET name = 'Farina macinata a pietra' WHERE id = 1"); }, "Farina macinata a pietra"},
      {"a lot renumbered", "/api/lot-storage/by-storage/1",
       [&] { exec("UPDATE lots SET number = 'L1-bis' WHERE id = 1"); }, "L1-bis"},
      {"a movement of the lot", "/api/warehouse",
       [&] {
         exec(
             "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
             "origin_id, created_by) VALUES (1, 'incoming', 7.25, 1, '2026-01-02 08:00:00', 1, " +
             std::to_string(uid) + ")");
       },
       "17.25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = get(c.read);
    ASSERT_EQ(before.status, 200) << before.body;
    EXPECT_EQ(before.body.find(c.seen), std::string::npos) << before.body;
    const auto counted = web::answer_cache::counts();
    EXPECT_EQ(get(c.read).body, before.body);
    EXPECT_EQ(web::answer_cache::counts().served - counted.served, 1u) << "the second read is answered from memory";
    c.write();
    auto after = get(c.read);
    ASSERT_EQ(after.status, 200) << after.body;
    EXPECT_NE(after.body.find(c.seen), std::string::npos) << after.body;
  }
}

TEST_F(AnswerCacheLanTest, TheTokenIsCheckedOnEveryRequest) {
  auto kept = get("/api/users");
  ASSERT_EQ(kept.status, 200);
  ASSERT_EQ(get("/api/users").body, kept.body);

  // Another user's token reads the same route: its own answer, same rows.
  auto other = env.add_user("banco", "Anna", "Bianchi");
  auto other_token = env.add_token(other, "other-token");
  auto theirs = https(env.port, "GET", "/api/users", bearer(other_token));
  EXPECT_EQ(theirs.status, 200);
  EXPECT_NE(theirs.body.find("Anna"), std::string::npos);

  // Refusals are never kept, and a token switched off is refused at once.
  EXPECT_EQ(https(env.port, "GET", "/api/users", bearer("unknown")).status, 401);
  EXPECT_EQ(https(env.port, "GET", "/api/users", {}).body, "Accesso non autorizzato");
  exec("UPDATE access_tokens SET active = 0 WHERE user_id = " + std::to_string(uid));
  auto revoked = get("/api/users");
  EXPECT_EQ(revoked.status, 401);
  EXPECT_EQ(revoked.body, "Token non valido o scaduto");
  EXPECT_EQ(https(env.port, "GET", "/api/users", bearer(other_token)).status, 200);
  exec("UPDATE access_tokens SET expires_at = '2000-01-01 00:00:00' WHERE user_id = " + std::to_string(other));
  EXPECT_EQ(https(env.port, "GET", "/api/users", bearer(other_token)).body, "Token non valido o scaduto");
}

}  // namespace

namespace {

// A write made outside the server's own pool — another connection, or the sqlite3 program — is
// seen by the very next request, be it a row of a list kept in memory or a token switched off.
TEST_F(AnswerCacheLanTest, WritesOfOtherConnectionsAreSeenByTheNextRequest) {
  const std::string self = std::to_string(uid);
  struct Case {
    std::string name;
    std::string read;
    std::function<void()> write;
    int status;                  // of the read after the write
    std::string seen;            // in its body
    std::function<void()> undo;  // when set, written the same way and seen by the read after
  };
  const std::vector<Case> cases{
      {"a row inserted by another connection",
       "/api/departments",
       [&] { outside("INSERT INTO departments (code, name) VALUES ('GE', 'Gelateria')"); },
       200,
       "Gelateria",
       {}},
      {"a row changed by another process",
       "/api/users",
       [&] { other_process("UPDATE users SET first_name = 'Ottavio' WHERE id = " + self); },
       200,
       "Ottavio",
       {}},
      {"the token revoked by another connection", "/api/departments",
       [&] { outside("UPDATE access_tokens SET active = 0 WHERE user_id = " + self); }, 401,
       "Token non valido o scaduto", [&] { outside("UPDATE access_tokens SET active = 1 WHERE user_id = " + self); }},
      {"its user switched off by another process", "/api/users",
       [&] { other_process("UPDATE users SET active = 0 WHERE id = " + self); }, 401, "Token non valido o scaduto",
       [&] { other_process("UPDATE users SET active = 1 WHERE id = " + self); }},
      {"the token expired by another connection",
       "/api/allergens",
       [&] { outside("UPDATE access_tokens SET expires_at = '2000-01-01 00:00:00' WHERE user_id = " + self); },
       401,
       "Token non valido o scaduto",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = get(c.read);
    ASSERT_EQ(before.status, 200) << before.body;
    const auto counted = web::answer_cache::counts();
    ASSERT_EQ(get(c.read).body, before.body);
    ASSERT_EQ(web::answer_cache::counts().served, counted.served + 1) << "the second read is answered from memory";
    EXPECT_EQ(before.body.find(c.seen), std::string::npos);

    c.write();
    auto after = get(c.read);
    EXPECT_EQ(after.status, c.status);
    EXPECT_NE(after.body.find(c.seen), std::string::npos) << after.body;
    if (c.undo) {
      EXPECT_EQ(get(c.read).status, c.status) << "refused again, from memory or not";
      c.undo();
      auto back = get(c.read);
      EXPECT_EQ(back.status, 200);
      EXPECT_EQ(back.body, before.body);
    }
  }
}

// A write of the server's process drops only the kept answers that read a table it wrote; a write
// of any other connection drops every kept answer.
TEST_F(AnswerCacheLanTest, AWriteDropsTheAnswersThatReadItsTables) {
  const std::vector<std::string> routes{"/api/storage-types", "/api/departments", "/api/users", "/api/allergens",
                                        "/api/issue-categories"};
  struct Pair {
    std::string name;
    std::function<void()> write;
    std::vector<std::string> dropped;  // the routes answered from the rows again; the others from memory
    std::string seen;                  // in the first dropped route's answer
  };
  const std::vector<Pair> pairs{
      {"a LAN write to storage_types",
       [&] { ASSERT_EQ(send("POST", "/api/storage-types", R"({"name": "Abbattitore"})").status, 200); },
       {"/api/storage-types"},
       "Abbattitore"},
      {"a page command's insert into departments",
       [&] { exec("INSERT INTO departments (code, name) VALUES ('PA', 'Pasticceria')"); },
       {"/api/departments"},
       "Pasticceria"},
      {"a transaction writing users and allergens",
       [&] {
         auto tx = env.db.state->pool->begin_immediate();
         ASSERT_TRUE(tx) << tx.error().message;
         ASSERT_TRUE((*tx)->execute("UPDATE users SET first_name = 'Giuseppe' WHERE id = ?", uid));
         ASSERT_TRUE((*tx)->execute("UPDATE allergens SET note = 'Rivisto' WHERE id = 1"));
         ASSERT_TRUE(tx->commit());
       },
       {"/api/users", "/api/allergens"},
       "Giuseppe"},
      {"a table emptied in one statement", [&] { exec("DELETE FROM allergens"); }, {"/api/allergens"}, "[]"},
      {"a row read by none of them",
       [&] { exec("INSERT INTO companies (company_type, legal_name) VALUES ('fornitore', 'Fornitore')"); },
       {},
       ""},
      {"a write of another connection, to a table none of them reads",
       [&] { outside("INSERT INTO companies (company_type, legal_name) VALUES ('fornitore', 'Altro fornitore')"); },
       routes, "Abbattitore"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    std::map<std::string, std::string> kept;
    for (const auto& r : routes) {
      auto a = get(r);
      ASSERT_EQ(a.status, 200) << r << ": " << a.body;
      kept[r] = a.body;
    }
    p.write();
    for (const auto& r : routes) {
      const bool dropped = std::find(p.dropped.begin(), p.dropped.end(), r) != p.dropped.end();
      const auto counted = web::answer_cache::counts();
      auto a = get(r);
      ASSERT_EQ(a.status, 200) << r << ": " << a.body;
      const auto now = web::answer_cache::counts();
      EXPECT_EQ(now.served - counted.served, dropped ? 0u : 1u) << r;
      EXPECT_EQ(now.built - counted.built, dropped ? 1u : 0u) << r;
      if (!dropped) {
        EXPECT_EQ(a.body, kept[r]) << r;
      }
    }
    if (!p.seen.empty()) {
      auto a = get(p.dropped.front());
      if (p.seen == "[]") {
        EXPECT_EQ(a.body, "[]");
      } else {
        EXPECT_NE(a.body.find(p.seen), std::string::npos) << a.body;
      }
    }
  }
}

// When a new answer does not fit, the answers used least recently make room for it; the others,
// and one just served, stay (a full cache used to forget every answer at once).
TEST(AnswerCacheBounds, TheAnswersUsedLeastRecentlyMakeRoom) {
  namespace cache = web::answer_cache;
  cache::clear();
  static const int route = 0;
  const uint64_t pool = 0x5eed0000;  // no real pool has this serial
  auto key = [&](int i) {
    cache::Key k;
    k.pool = pool;
    k.route = &route;
    k.user = 1;
    k.target = "/api/bounds/" + std::to_string(i) + "?";
    return k;
  };
  web::HttpResponse answer;
  answer.status = 200;
  answer.body.assign(3u << 20, 'x');  // 3 MiB: ten fit in the cache's 32 MiB, the eleventh does not
  for (int i = 0; i < 10; ++i) cache::keep(key(i), cache::mark(), 0, {"bounds_table"}, answer);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(cache::find(key(i), 0)) << i;
  ASSERT_TRUE(cache::find(key(0), 0));  // 0 is now the one used last; 1 the least recently
  cache::keep(key(10), cache::mark(), 0, {"bounds_table"}, answer);
  EXPECT_TRUE(cache::find(key(10), 0));
  EXPECT_TRUE(cache::find(key(0), 0));
  EXPECT_FALSE(cache::find(key(1), 0));
  for (int i = 2; i < 10; ++i) EXPECT_TRUE(cache::find(key(i), 0)) << i;
  cache::clear();
}

}  // namespace
