// Kept answers of the read routes: whatever writes the database — a LAN route, a statement of a
// page command on the shared pool, a transaction, a table emptied at once, a file replaced while
// the pool was closed — the very next read answers from the rows, and the token is checked on
// every request, kept answer or not.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

struct AnswerCacheLanTest : TokenLanTest {
  AnswerCacheLanTest() : TokenLanTest("cache-token") {}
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
