// The user commands through the dispatcher on a real temporary database: the first owner, who
// may create and change users, passwords and the NotFound answers.
#include <gtest/gtest.h>

#include <thread>

#include "services/user_service.h"
#include "support/dispatcher_fixture.h"
#include "support/user_rows.h"

using namespace mirelva;
using commands::Json;
using test::users::add_user;
using test::users::log_in_as;

namespace us = services::user_service;

namespace {

// Builds the full payload for insert_user. The clear password travels in the password_hash field,
// and the service stores a hash in its place. A role of nullopt becomes JSON null. The id stays 0
// because any other value tried here is refused for a new user.
Json new_user(const std::string& nick, const std::string& password, std::optional<std::string> role = "cuoco",
              int64_t active = 1) {
  return Json{{"id", 0},
              {"nick_name", nick},
              {"password_hash", password},
              {"first_name", "Nome " + nick},
              {"last_name", "Cognome"},
              {"role", role ? Json(*role) : Json(nullptr)},
              {"email", nullptr},
              {"phone", nullptr},
              {"active", active},
              {"last_login_at", ""},
              {"failed_login_attempts", 0},
              {"created_at", ""}};
}

// Builds the payload for update_user_data. The first name is fixed to Luigi, so a test can tell
// whether an update was written by looking for that name in the table. The default empty
// new_password leaves the stored hash as it is.
Json change(int64_t id, std::optional<std::string> role = "cuoco", std::string new_password = "", int64_t active = 1) {
  return Json{{"id", id},
              {"first_name", "Luigi"},
              {"last_name", "Verdi"},
              {"role", role ? Json(*role) : Json(nullptr)},
              {"email", "l@v.it"},
              {"phone", "123"},
              {"active", active},
              {"new_password", new_password}};
}

class UserCommandsTest : public test::DispatcherTest {
 protected:
  // Queries through this pool bypass the dispatcher, so the tests compare what a command answered
  // with what the table really holds.
  db::Pool& pool() { return *db.state->pool; }
  commands::Value insert(Json user) { return call("insert_user", Json{{"user", std::move(user)}}); }
  commands::Value update(Json user) { return call("update_user_data", Json{{"user", std::move(user)}}); }
  int64_t users_count() { return test::users::scalar<int64_t>(pool(), "SELECT COUNT(*) FROM users"); }
  // The nick is pasted into the SQL text between quotes, so pass fixed nicks without an
  // apostrophe.
  std::string hash_of(const std::string& nick) {
    return test::users::scalar<std::string>(pool(), "SELECT password_hash FROM users WHERE nick_name = '" + nick + "'");
  }
  // This is a real login, not a pure check: on success the session belongs to that nick
  // afterwards. Tests that go on as somebody else have to log that user in again.
  bool can_log_in(const std::string& nick, const std::string& password) {
    return call("login", Json{{"nick", nick}, {"password", password}}).has_value();
  }
  // A real owner (with a password) logged in.
  int64_t owner_logged_in() {
    // Works without a login only while no user is active, so it has to run before any other active
    // user is added.
    auto r = insert(new_user("titolare", "password-titolare", "owner"));
    // EXPECT is used because ASSERT macros return void and cannot stand in a function that returns
    // an id. The streamed r.error() is evaluated only when the check fails, so it is not read from
    // a successful reply.
    EXPECT_TRUE(r.has_value()) << r.error().dump();
    EXPECT_TRUE(can_log_in("titolare", "password-titolare"));
    return test::users::scalar<int64_t>(pool(), "SELECT id FROM users WHERE nick_name = 'titolare'");
  }
};

}  // namespace

TEST_F(UserCommandsTest, FirstOwnerIsCreatedOnceWithoutLogin) {
  ASSERT_EQ(users_count(), 0);
  // While nobody is active, only an active owner may be created.
  EXPECT_EQ(insert(new_user("cuoco", "password123")).error(), Json(us::kFirstUserMustBeOwner));
  EXPECT_EQ(insert(new_user("spento", "password123", "owner", 0)).error(), Json(us::kFirstUserMustBeOwner));
  // The role is compared with its exact case: "Owner" does not count as "owner".
  EXPECT_EQ(insert(new_user("maiusc", "password123", "Owner")).error(), Json(us::kFirstUserMustBeOwner));
  EXPECT_EQ(users_count(), 0);

  auto first = insert(new_user("titolare", "password123", "owner"));
  ASSERT_TRUE(first.has_value()) << first.error().dump();
  EXPECT_EQ(*first, Json("Utente inserito correttamente"));
  EXPECT_EQ(log_messages().back(), "Aggiunto nuovo utente: titolare");

  // From now on a login as owner is needed, for an owner as for anyone else.
  EXPECT_EQ(insert(new_user("secondo", "password123", "owner")).error(), Json("Nessun utente autenticato"));
  EXPECT_EQ(insert(new_user("cuoco", "password123")).error(), Json("Nessun utente autenticato"));
  EXPECT_EQ(users_count(), 1);
  auto msgs = log_messages();
  // The log line wraps the text in the error kind, Validation("..."), while the caller gets the
  // bare text. Both forms are fixed by this test.
  EXPECT_EQ(msgs.back(), "Insert NEW user failed!: Validation(\"Nessun utente autenticato\")");
}

TEST_F(UserCommandsTest, TwoSimultaneousFirstOwnersMakeOneUser) {
  // The vector gets its full size before the threads start, so each thread writes its own element
  // and nothing is reallocated under them. The replies are read after every join, so no lock is
  // needed.
  std::vector<commands::Value> replies(4);
  std::vector<std::thread> threads;
  // The four nicks differ, owner0 to owner3, so a clash of nicks cannot be what stops the losers.
  // Exactly one success means that the check for an existing active user and the insert behave as
  // one step; if they could interleave, two threads might both see an empty table.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(
        [&, i] { replies[i] = insert(new_user("owner" + std::to_string(i), "password123", "owner")); });
  for (auto& t : threads) t.join();
  int ok = 0;
  for (auto& r : replies) ok += r.has_value();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(users_count(), 1);
}

TEST_F(UserCommandsTest, WhoMayCreateUsers) {
  // These rows are written through the pool, not with insert_user, so the test can start with
  // several users, a switched-off owner included, without first passing the permission checks it
  // is about to try.
  auto owner = add_user(pool(), {.nick = "owner", .role = "owner"});
  auto cook = add_user(pool(), {.nick = "cook", .role = "cuoco"});
  auto old_owner = add_user(pool(), {.nick = "exowner", .role = "owner", .active = 0});
  auto demoted = add_user(pool(), {.nick = "demoted", .role = "cuoco"});
  // One attempt to create a user: acting is the id put in the session, and refusal is the error
  // text expected when allowed is false.
  struct Case {
    std::string name;
    std::optional<int64_t> acting;
    std::optional<std::string> copy_role;  // the role in the copy kept at login
    bool allowed;
    std::string refusal;
  };
  // The case with nobody logged in must stay first, because the loop never logs out and a later
  // position would inherit the previous session. The exowner and demoted cases keep "owner" in the
  // session copy while the table says otherwise; their refusal shows that the current row decides.
  const std::vector<Case> cases = {
      {"nobody logged in", std::nullopt, std::nullopt, false, "Nessun utente autenticato"},
      {"a cook", cook, "cuoco", false, std::string(us::kOwnerOnlyUsers)},
      {"an owner switched off after login", old_owner, "owner", false, std::string(us::kOwnerOnlyUsers)},
      {"an owner demoted after login", demoted, "owner", false, std::string(us::kOwnerOnlyUsers)},
      {"the owner", owner, "owner", true, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.acting) log_in_as(*db.state, *c.acting, c.copy_role);
    // A fresh nick for each case, nuovo0 to nuovo4, keeps the row count below tied to this attempt
    // alone.
    auto nick = "nuovo" + std::to_string(n++);
    auto r = insert(new_user(nick, "password123"));
    if (c.allowed) {
      EXPECT_EQ(r, commands::Value(Json("Utente inserito correttamente")));
    } else {
      // ASSERT stops the test here, because error() may not be read from a reply that holds a
      // value.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), Json(c.refusal));
    }
    EXPECT_EQ(test::users::scalar<int64_t>(pool(), "SELECT COUNT(*) FROM users WHERE nick_name = '" + nick + "'"),
              c.allowed ? 1 : 0);
  }
  // The owner may also create another owner.
  log_in_as(*db.state, owner, "owner");
  EXPECT_TRUE(insert(new_user("socio", "password123", "owner")).has_value());
}

TEST_F(UserCommandsTest, InsertChecksAndStoredHash) {
  auto owner = owner_logged_in();
  struct Case {
    std::string name;
    Json user;
    std::string refusal;
  };
  auto with_id = new_user("conid", "password123");
  with_id["id"] = 5;
  // The minimum length is counted in characters, not bytes. The accented password has seven
  // characters but takes 15 bytes in UTF-8: six letters of two bytes and a euro sign of three. A
  // check on bytes would let it through.
  const std::vector<Case> cases = {
      {"id other than 0", with_id, std::string(us::kNewUserIdNotZero)},
      {"empty password", new_user("vuota", ""), std::string(us::kPasswordTooShort)},
      {"seven characters", new_user("sette", "1234567"), std::string(us::kPasswordTooShort)},
      {"seven accented characters", new_user("accenti", "àèìòùé€"), std::string(us::kPasswordTooShort)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = insert(c.user);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Json(c.refusal));
  }
  // Only the owner is there, so none of the refused payloads left a row behind.
  EXPECT_EQ(users_count(), 1);

  // Eight characters is the shortest password accepted, one more than the refused "1234567". Both
  // users get the same password on purpose, for the comparison of hashes that follows.
  ASSERT_TRUE(insert(new_user("otto", "12345678")).has_value());
  ASSERT_TRUE(insert(new_user("gemello", "12345678")).has_value());
  auto a = hash_of("otto"), b = hash_of("gemello");
  // Equal passwords give different hashes because each one has its own salt. A password can
  // therefore be checked by verifying it against the stored text, not by hashing it again and
  // comparing.
  EXPECT_NE(a, b);
  for (const auto& h : {a, b}) {
    // The prefix checked below has 31 characters. The other 66 fit a 16-byte salt in unpadded
    // base64 (22), a separator (1) and a 32-byte hash (43), which makes 97. Changing the cost
    // parameters or either length breaks these two checks.
    EXPECT_EQ(h.size(), 97u);
    EXPECT_TRUE(h.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << h;
  }
  EXPECT_TRUE(can_log_in("otto", "12345678"));
  // The login just above left "otto", a cook, in the session. The owner has to come back, or the
  // inserts below would be refused for lack of rights instead of reaching the behaviour they test.
  log_in_as(*db.state, owner, "owner");

  // The payload needs created_at although it is never stored; the empty text will do.
  auto no_created = new_user("senza", "password123");
  no_created.erase("created_at");
  EXPECT_EQ(insert(no_created).error(),
            Json("invalid args `user` for command `insert_user`: missing field `created_at`"));
  // A nick already used comes back as the database failure.
  EXPECT_EQ(insert(new_user("otto", "password123")).error(),
            Json("Si è verificato un errore di lettura nella base di dati"));
  // Role, email and phone may be missing.
  auto minimal = new_user("minimo", "password123");
  // Erasing the keys is a different case from sending null, which new_user already does for email
  // and phone.
  minimal.erase("role");
  minimal.erase("email");
  minimal.erase("phone");
  EXPECT_TRUE(insert(minimal).has_value());
}

TEST_F(UserCommandsTest, WhoMayChangeUsers) {
  auto owner = add_user(pool(), {.nick = "owner", .role = "owner"});
  auto cook = add_user(pool(), {.nick = "cook", .role = "cuoco"});
  auto other = add_user(pool(), {.nick = "other", .role = "cuoco"});
  auto off = add_user(pool(), {.nick = "off", .role = "cuoco", .active = 0});
  struct Case {
    std::string name;
    std::optional<int64_t> acting;
    Json user;
    std::string answer;
    bool ok;
  };
  const std::string done = "Dati utente aggiornati correttamente";
  // The cases share one database and run in order, so changes made by one are still there for the
  // next. As in the creation test, the case without a login has to come first. A cook may give
  // himself another role such as "capo cuoco", but not "owner".
  const std::vector<Case> cases = {
      {"nobody logged in", std::nullopt, change(cook), "Nessun utente autenticato", false},
      {"a cook changes someone else", cook, change(other), std::string(us::kOwnerOnlyUsers), false},
      {"a cook makes himself owner", cook, change(cook, "owner"), std::string(us::kOwnerRoleReserved), false},
      {"a switched-off user switches himself back on", off, change(off), std::string(us::kInactiveActingUser), false},
      {"a cook changes his own data", cook, change(cook, "capo cuoco"), done, true},
      {"the owner changes someone else", owner, change(other, "aiuto"), done, true},
      {"the owner makes someone owner", owner, change(other, "owner"), done, true},
      {"the owner changes a missing user", owner, change(9999), "Record non trovato", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The role copied into the session is deliberately meaningless. The owner's cases still
    // succeed with it, so the rights must come from the users table.
    if (c.acting) log_in_as(*db.state, *c.acting, "whatever");
    auto id = c.user["id"].get<int64_t>();
    // Earlier successful cases leave rows named Luigi, so a refusal is checked against the count
    // taken just before the call, not against zero.
    auto before = test::users::scalar<int64_t>(pool(), "SELECT COUNT(*) FROM users WHERE first_name = 'Luigi'");
    auto r = update(c.user);
    if (c.ok) {
      EXPECT_EQ(r, commands::Value(Json(c.answer)));
      EXPECT_EQ(log_messages().back(), "Aggiornato utente: " + std::to_string(id));
      EXPECT_EQ(
          test::users::scalar<std::string>(pool(), "SELECT first_name FROM users WHERE id = " + std::to_string(id)),
          "Luigi");
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), Json(c.answer));
      EXPECT_EQ(test::users::scalar<int64_t>(pool(), "SELECT COUNT(*) FROM users WHERE first_name = 'Luigi'"), before);
    }
  }
  // The refused payload asked for active = 1, the default of change(), so a 0 here shows that the
  // switched-off user did not get back in.
  EXPECT_EQ(test::users::scalar<int64_t>(pool(), "SELECT active FROM users WHERE id = " + std::to_string(off)), 0);
  EXPECT_EQ(test::users::scalar<std::string>(pool(), "SELECT nick_name FROM users WHERE id = " + std::to_string(cook)),
            "cook");
}

TEST_F(UserCommandsTest, PasswordChange) {
  auto owner = owner_logged_in();
  ASSERT_TRUE(insert(new_user("cook", "vecchia-password")).has_value());
  // The reply to insert_user is just a message, so the new id has to be read from the table.
  auto cook = test::users::scalar<int64_t>(pool(), "SELECT id FROM users WHERE nick_name = 'cook'");
  auto old_hash = hash_of("cook");

  // Empty or missing new password: unchanged. A nick in the payload is ignored.
  auto keep = change(cook);
  keep["nick_name"] = "rinominato";
  EXPECT_TRUE(update(keep).has_value());
  auto keep_null = change(cook);
  // An explicit null must act like the empty text sent by the update before it: neither one sets a
  // password.
  keep_null["new_password"] = nullptr;
  EXPECT_TRUE(update(keep_null).has_value());
  // Comparing the stored text is a strict check: with a fresh salt each time, even hashing the
  // same password again would change it.
  EXPECT_EQ(hash_of("cook"), old_hash);

  // Too short: refused, and the names are not changed either.
  auto short_pw = change(cook, "cuoco", "corta");
  // The earlier updates stored Luigi, so a different name is needed to notice a refused update
  // that was half written.
  short_pw["first_name"] = "NonSalvato";
  EXPECT_EQ(update(short_pw).error(), Json(us::kPasswordTooShort));
  EXPECT_EQ(test::users::scalar<std::string>(pool(), "SELECT first_name FROM users WHERE id = " + std::to_string(cook)),
            "Luigi");

  log_in_as(*db.state, owner, "owner");
  ASSERT_TRUE(update(change(cook, "cuoco", "nuova-password")).has_value());
  auto msgs = log_messages();
  // The whole log is searched because the password line is not the last one: a successful update
  // ends with "Aggiornato utente".
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), "PASSWORD CAMBIATA: " + std::to_string(cook)), msgs.end());
  EXPECT_NE(hash_of("cook"), old_hash);
  EXPECT_FALSE(can_log_in("cook", "vecchia-password"));
  // This login has to come right before the next update, since it makes the cook the acting user
  // in place of the owner.
  EXPECT_TRUE(can_log_in("cook", "nuova-password"));
  // The logged-in cook changes his own password.
  ASSERT_TRUE(update(change(cook, "cuoco", "terza-password")).has_value());
  EXPECT_TRUE(can_log_in("cook", "terza-password"));
}

TEST_F(UserCommandsTest, ListingAndReadingUsers) {
  // Nobody is logged in during this test, so it also shows that both reading commands answer
  // without a session. With no users the list is an empty array, not an error.
  EXPECT_EQ(call("get_users"), commands::Value(Json::array()));
  auto a = add_user(pool(), {.nick = "a", .role = "owner", .first_name = "Zeno", .last_name = "Bianchi"});
  add_user(pool(), {.nick = "b", .role = std::nullopt, .first_name = "Anna", .last_name = "Verdi"});
  add_user(pool(), {.nick = "c", .role = "cuoco", .first_name = "Aldo", .last_name = "Bianchi"});
  auto off = add_user(pool(), {.nick = "off", .role = "cuoco", .active = 0, .first_name = "X", .last_name = "Abate"});

  auto list = call("get_users");
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> nicks;
  for (const auto& u : *list) nicks.push_back(u["nick_name"]);
  // The order is by last name, then first name: Bianchi Aldo (c), Bianchi Zeno (a), Verdi Anna
  // (b). Abate would sort first, but that user is switched off and so left out of the list, though
  // still readable by id below.
  EXPECT_EQ(nicks, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_TRUE((*list)[2]["role"].is_null());

  auto one = call("get_user_by_id", Json{{"id", off}});
  ASSERT_TRUE(one.has_value());
  // Comparing the whole text makes an added field fail the test as much as a missing one.
  EXPECT_EQ(one->dump(), Json({{"id", off},
                               {"nick_name", "off"},
                               {"first_name", "X"},
                               {"last_name", "Abate"},
                               {"role", "cuoco"},
                               {"email", nullptr},
                               {"phone", nullptr},
                               {"last_login_at", nullptr},
                               {"failed_login_attempts", 0}})
                             .dump());
  EXPECT_TRUE(call("get_user_by_id", Json{{"id", a}}).has_value());
  EXPECT_EQ(call("get_user_by_id", Json{{"id", 4242}}), commands::Value(std::unexpected(Json("Record non trovato"))));
  EXPECT_EQ(log_messages().back(), "Failed to load user: NotFound");

  // The quotes around active restrict the search to that exact word as a JSON string, such as a
  // key.
  for (const auto& text : {list->dump(), one->dump()}) {
    EXPECT_EQ(text.find("password_hash"), std::string::npos);
    EXPECT_EQ(text.find("created_at"), std::string::npos);
    EXPECT_EQ(text.find("\"active\""), std::string::npos);
  }
}
