// The access-token commands through the dispatcher, and the tokens they make used on the LAN
// user routes.
#include <gtest/gtest.h>

#include <ctime>

#include "services/access_token_service.h"
#include "services/user_service.h"
#include "support/dispatcher_fixture.h"
#include "support/user_routes.h"
#include "support/user_rows.h"
#include "util/time_text.h"

using namespace mirelva;
using commands::Json;
using test::users::add_user;
using test::users::log_in_as;

namespace ats = services::access_token_service;

namespace {

// Each test starts with an owner and a cook in the users table and the owner logged in. Commands
// run through call(), while lan_users_status() hands a token straight to the LAN route over the
// same pool. A test can therefore check both what a command answered and whether the token still
// opens the route.
class TokenCommandsTest : public test::DispatcherTest {
 protected:
  void SetUp() override {
    test::DispatcherTest::SetUp();
    owner = add_user(pool(), {.nick = "owner", .role = "owner"});
    cook = add_user(pool(), {.nick = "cook", .role = "cuoco"});
    log_in_as(*db.state, owner, "owner");
  }
  db::Pool& pool() { return *db.state->pool; }
  commands::Value create(Json args) { return call("lan_access_token_create", std::move(args)); }
  // Counts every row, revoked ones included, so an unchanged count shows that a refused create
  // wrote nothing.
  int64_t tokens() { return test::users::scalar<int64_t>(pool(), "SELECT COUNT(*) FROM access_tokens"); }
  // Calls the route handler directly with only an Authorization header. The WebState shares the
  // fixture's pool, so the route reads the very rows the commands wrote.
  int lan_users_status(const std::string& token) {
    web::HttpRequest req;
    req.headers.emplace("Authorization", "Bearer " + token);
    web::HttpResponse res;
    test::user_routes::get_users(web::WebState{{}, {}, {}, db.state->pool}, req, res);
    return res.status;
  }
  int64_t owner = 0, cook = 0;
};

}  // namespace

TEST_F(TokenCommandsTest, CreatedTokenIsShownOnceAndStoredAsItsDigest) {
  auto a = create(Json{{"userId", cook}, {"name", "Tablet cucina"}, {"daysValid", 0}});
  auto b = create(Json{{"userId", cook}, {"daysValid", 0}});
  ASSERT_TRUE(a.has_value()) << a.error().dump();
  ASSERT_TRUE(b.has_value());
  // Comparing the whole key list also fails if the answer gains a field, such as the digest.
  std::vector<std::string> keys;
  for (auto it = a->begin(); it != a->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "token"}));
  std::string token = (*a)["token"];
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, (*b)["token"].get<std::string>());

  auto id = (*a)["id"].get<int64_t>();
  auto where = " FROM access_tokens WHERE id = " + std::to_string(id);
  // The digest is recomputed with the service's own hash_token, so this pins what is stored, not
  // which algorithm is used.
  EXPECT_EQ(test::users::scalar<std::string>(pool(), "SELECT token_hash" + where), ats::hash_token(token));
  EXPECT_EQ(test::users::scalar<int64_t>(pool(), "SELECT COUNT(*) FROM access_tokens WHERE token_hash = '" + token +
                                                     "' OR name = '" + token + "' OR expires_at = '" + token + "'"),
            0);
  // The caller presents the plain token although the row holds only its digest.
  EXPECT_EQ(lan_users_status(token), 200);
}

TEST_F(TokenCommandsTest, ExpiryNameAndDaysBounds) {
  struct Case {
    std::string name;
    Json args;
    bool ok;
    std::string refusal;
  };
  // Days run from 0 to 3650 inclusive, tried on both edges and one step past each. INT64_MAX days
  // cannot be expressed in seconds in 64 bits, so it has to be refused before any arithmetic. The
  // order of the accepted cases matters: the list checks after the loop index them by creation
  // order.
  const std::vector<Case> cases = {
      {"0 days: no expiry", {{"userId", cook}, {"daysValid", 0}}, true, ""},
      {"name null", {{"userId", cook}, {"name", nullptr}, {"daysValid", 0}}, true, ""},
      {"empty name", {{"userId", cook}, {"name", ""}, {"daysValid", 0}}, true, ""},
      {"3650 days", {{"userId", cook}, {"daysValid", 3650}}, true, ""},
      {"negative days", {{"userId", cook}, {"daysValid", -1}}, false, std::string(ats::kDaysValidOutOfRange)},
      {"3651 days", {{"userId", cook}, {"daysValid", 3651}}, false, std::string(ats::kDaysValidOutOfRange)},
      {"huge", {{"userId", cook}, {"daysValid", INT64_MAX}}, false, std::string(ats::kDaysValidOutOfRange)},
      {"unknown user", {{"userId", 777}, {"daysValid", 1}}, false, "Record non trovato"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, because the accepted ones add rows.
    auto before = tokens();
    auto r = create(c.args);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error().dump();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), Json(c.refusal));
      EXPECT_EQ(tokens(), before);
    }
  }
  auto list = *call("lan_access_tokens_list");
  // Newest first: the 3650-day one, the empty name, the null name, the first.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0]["expires_at"].is_string());
  // An empty name is kept as an empty string and not turned into null; a null or absent name is
  // listed as null.
  EXPECT_EQ(list[1]["name"], "");
  EXPECT_TRUE(list[2]["name"].is_null());
  EXPECT_TRUE(list[3]["expires_at"].is_null());
  EXPECT_TRUE(list[3]["name"].is_null());

  // One day: the local time exactly 24 hours after the creation, to the second.
  auto before = std::time(nullptr);
  auto r = create(Json{{"userId", cook}, {"daysValid", 1}});
  auto after = std::time(nullptr);
  ASSERT_TRUE(r.has_value());
  auto stored = test::users::scalar<std::string>(
      pool(), "SELECT expires_at FROM access_tokens WHERE id = " + std::to_string((*r)["id"].get<int64_t>()));
  std::set<std::string> possible;
  // The command reads the clock somewhere between before and after, so each second in that span is
  // a valid start. With before 1000 and after 1001, the texts for 87400 and 87401 are accepted.
  // The 86400 seconds are added before the conversion to local time, so across a clock change the
  // local hour shifts.
  for (auto t = before; t <= after; ++t) possible.insert(util::local_date_time(t + 86400));
  EXPECT_TRUE(possible.count(stored)) << stored;
}

TEST_F(TokenCommandsTest, OnlyTheOwnerManagesTokensAndOnlyForActiveUsers) {
  auto off = add_user(pool(), {.nick = "spento", .role = "cuoco", .active = 0});
  auto created = create(Json{{"userId", cook}, {"daysValid", 0}});
  ASSERT_TRUE(created.has_value());
  auto id = (*created)["id"].get<int64_t>();

  EXPECT_EQ(create(Json{{"userId", off}, {"daysValid", 0}}).error(), Json(ats::kInactiveTokenUser));

  log_in_as(*db.state, cook, "owner");  // the copy says owner, the row does not
  EXPECT_EQ(create(Json{{"userId", cook}, {"daysValid", 0}}).error(), Json(ats::kOwnerOnlyTokens));
  // The id belongs to a real token, so the refusal comes from the role and not from a missing
  // record.
  EXPECT_EQ(call("lan_access_token_revoke", Json{{"id", id}}).error(), Json(ats::kOwnerOnlyTokens));

  db.state->with_locked([](commands::AppState::Fields& f) { f.current_user.reset(); });
  EXPECT_EQ(create(Json{{"userId", cook}, {"daysValid", 0}}).error(), Json("Nessun utente autenticato"));
  EXPECT_EQ(call("lan_access_token_revoke", Json{{"id", id}}).error(), Json("Nessun utente autenticato"));
  // The refused creates left the count at one and the refused revokes left that row active. The
  // next query needs no WHERE because of that single row.
  EXPECT_EQ(tokens(), 1);
  EXPECT_EQ(test::users::scalar<int64_t>(pool(), "SELECT active FROM access_tokens"), 1);
  // Listing needs no login.
  EXPECT_EQ(call("lan_access_tokens_list")->size(), 1u);
}

TEST_F(TokenCommandsTest, ListAndRevoke) {
  EXPECT_EQ(call("lan_access_tokens_list"), commands::Value(Json::array()));
  auto first = *create(Json{{"userId", owner}, {"name", "uno"}, {"daysValid", 0}});
  auto second = *create(Json{{"userId", cook}, {"name", "due"}, {"daysValid", 30}});
  auto list = *call("lan_access_tokens_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second["id"]);
  EXPECT_EQ(list[0]["user_name"], "cook");
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so this also pins the order in which the fields are
  // written.
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "user_id", "user_name", "name", "created_at", "expires_at", "active"}));
  EXPECT_EQ(list[0]["active"], 1);
  EXPECT_EQ(list.dump().find(second["token"].get<std::string>()), std::string::npos);

  std::string token = second["token"];
  EXPECT_EQ(lan_users_status(token), 200);
  EXPECT_EQ(call("lan_access_token_revoke", Json{{"id", second["id"]}}), commands::Value(Json(nullptr)));
  // Revoking an already revoked token succeeds again with null; only an id without a row is an
  // error.
  EXPECT_EQ(call("lan_access_token_revoke", Json{{"id", second["id"]}}), commands::Value(Json(nullptr)));
  EXPECT_EQ(call("lan_access_token_revoke", Json{{"id", 999}}).error(), Json("Record non trovato"));
  EXPECT_EQ(lan_users_status(token), 401);
  list = *call("lan_access_tokens_list");
  // Revoking keeps the row and its place in the list, so index 0 is still the second token.
  EXPECT_EQ(list[0]["active"], 0);
  EXPECT_EQ(list[1]["active"], 1);

  // Switching the user off switches the token off; switching back on restores it.
  std::string owner_token = first["token"];
  EXPECT_EQ(lan_users_status(owner_token), 200);
  // Only the user row changes here and the token row is left alone, so the 401 shows that the
  // route looks at the user's active flag on each request.
  test::users::exec(pool(), "UPDATE users SET active = 0 WHERE id = " + std::to_string(owner));
  EXPECT_EQ(lan_users_status(owner_token), 401);
  test::users::exec(pool(), "UPDATE users SET active = 1 WHERE id = " + std::to_string(owner));
  EXPECT_EQ(lan_users_status(owner_token), 200);
}
