// After the user, login and token flows, the log holds no password, no password hash, no token
// and no token digest.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/log.h"
#include "services/access_token_service.h"
#include "support/dispatcher_fixture.h"
#include "support/user_routes.h"
#include "support/user_rows.h"

using namespace mirelva;
using commands::Json;

namespace {

// The clear password goes in password_hash, as insert_user expects. Email and phone are left out,
// which the command accepts.
Json user_payload(const std::string& nick, const std::string& password, const std::string& role) {
  return Json{{"id", 0},           {"nick_name", nick},          {"password_hash", password},
              {"first_name", "N"}, {"last_name", "C"},           {"role", role},
              {"active", 1},       {"failed_login_attempts", 0}, {"created_at", ""}};
}

class UserSecretsLogTest : public test::DispatcherTest {};

}  // namespace

TEST_F(UserSecretsLogTest, NoSecretReachesTheLog) {
  // The passwords are unusual texts, so a match in the log cannot come from an ordinary message.
  // The last one has five characters, below the minimum of eight, to drive the refusal paths of
  // both insert and update.
  const std::string owner_pw = "Segreto-Titolare-41";
  const std::string wrong_pw = "Tentativo-Sbagliato-77";
  const std::string cook_pw = "Segreto-Cuoco-19";
  const std::string cook_new_pw = "Nuovo-Segreto-Cuoco-23";
  const std::string short_pw = "Brv-5";

  // The first owner has to be created before any login; the later inserts need his session.
  ASSERT_TRUE(call("insert_user", Json{{"user", user_payload("titolare", owner_pw, "owner")}}).has_value());
  EXPECT_FALSE(call("login", Json{{"nick", "titolare"}, {"password", wrong_pw}}).has_value());
  ASSERT_TRUE(call("login", Json{{"nick", "titolare"}, {"password", owner_pw}}).has_value());
  ASSERT_TRUE(call("insert_user", Json{{"user", user_payload("cuoco", cook_pw, "cuoco")}}).has_value());
  EXPECT_FALSE(call("insert_user", Json{{"user", user_payload("corto", short_pw, "cuoco")}}).has_value());
  // The password is valid here, so the failure comes from the database, whose logged error must
  // not carry the values of the refused row.
  EXPECT_FALSE(call("insert_user", Json{{"user", user_payload("cuoco", cook_pw, "cuoco")}}).has_value());  // nick used
  auto cook = test::users::scalar<int64_t>(*db.state->pool, "SELECT id FROM users WHERE nick_name = 'cuoco'");
  ASSERT_TRUE(
      call(
          "update_user_data",
          Json{{"user",
                {{"id", cook}, {"first_name", "N"}, {"last_name", "C"}, {"active", 1}, {"new_password", cook_new_pw}}}})
          .has_value());
  EXPECT_FALSE(
      call("update_user_data",
           Json{{"user",
                 {{"id", cook}, {"first_name", "N"}, {"last_name", "C"}, {"active", 1}, {"new_password", short_pw}}}})
          .has_value());
  EXPECT_FALSE(call("login", Json{{"nick", "cuoco"}, {"password", cook_pw}}).has_value());
  ASSERT_TRUE(call("login", Json{{"nick", "cuoco"}, {"password", cook_new_pw}}).has_value());
  // The previous login made the cook the acting user; this one brings the owner back before the
  // token commands.
  ASSERT_TRUE(call("login", Json{{"nick", "titolare"}, {"password", owner_pw}}).has_value());

  auto created = call("lan_access_token_create", Json{{"userId", cook}, {"name", "tablet"}, {"daysValid", 10}});
  ASSERT_TRUE(created.has_value());
  // The reply carries the token in clear. It is kept both to call the routes and to search the log
  // for it.
  const std::string token = (*created)["token"];
  // The web state uses the same pool as the dispatcher, so the routes see tokens created or
  // revoked by commands, and closing the pool later cuts off both.
  web::WebState web{{}, {}, {}, db.state->pool};
  // Presents the token in one of two ways and returns the HTTP status: in the JSON body of the
  // auth route when auth_route is true, otherwise as a Bearer header on the users route. Both are
  // tried because each could log what it receives.
  auto lan = [&](const std::string& bearer_or_body, bool auth_route) {
    web::HttpRequest req;
    web::HttpResponse res;
    if (auth_route) {
      req.headers.emplace("Content-Type", "application/json");
      req.body = Json{{"token", bearer_or_body}}.dump();
      test::user_routes::post_auth(web, req, res);
    } else {
      req.headers.emplace("Authorization", "Bearer " + bearer_or_body);
      test::user_routes::get_users(web, req, res);
    }
    return res.status;
  };
  EXPECT_EQ(lan(token, false), 200);
  EXPECT_EQ(lan(token, true), 200);
  ASSERT_TRUE(call("lan_access_token_revoke", Json{{"id", (*created)["id"]}}).has_value());
  EXPECT_EQ(lan(token, false), 401);
  EXPECT_EQ(lan(token, true), 401);
  // A lookup that fails after the pool is gone logs its error, still without the token.
  db.state->pool->close();
  // A failed lookup answers 500, not the 401 of a revoked token. Nothing after this point can use
  // the database, so this step has to stay last.
  EXPECT_EQ(lan(token, false), 500);

  std::ifstream in(log::current_file());
  std::stringstream all;
  all << in.rdbuf();
  // If the file could not be read, this text would be empty and every search for a secret would
  // pass. The two ASSERT lines below rule that out by requiring messages from the start and the
  // middle of the flows.
  const std::string text = all.str();
  ASSERT_NE(text.find("Aggiunto nuovo utente: titolare"), std::string::npos);  // the log was written
  ASSERT_NE(text.find("PASSWORD CAMBIATA: " + std::to_string(cook)), std::string::npos);

  // The token is searched for in clear and as the digest from hash_token. Password hashes are
  // salted and cannot be predicted here, so their common prefix "$argon2" stands for them all.
  std::vector<std::string> secrets = {
      owner_pw, wrong_pw, cook_pw, cook_new_pw, short_pw, token, services::access_token_service::hash_token(token),
      "$argon2"};
  for (const auto& s : secrets) {
    EXPECT_EQ(text.find(s), std::string::npos) << "found in the log: " << s;
  }
}
