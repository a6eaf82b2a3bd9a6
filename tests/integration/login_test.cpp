// Login, its counters and the logged-in user, through the dispatcher.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "services/password_hash.h"
#include "support/dispatcher_fixture.h"
#include "support/user_rows.h"

using namespace mirelva;
using commands::Json;
using test::users::add_user;

namespace {

// Drives the login command through the dispatcher against a database with hand-added users, then
// compares the reply, the users row, the log and the session. SetUp prepares one password hash
// that the tests store on their users, so "giusta-password" is the password that fits it. The
// helpers failed and last_login read the row directly, which lets a test tell what was stored from
// what was answered. The user in session is state carried from one call to the next, so the order
// of the logins within a test matters.
class LoginTest : public test::DispatcherTest {
 protected:
  void SetUp() override {
    test::DispatcherTest::SetUp();
    // The function-local static is hashed once, at the first SetUp of the process, and later tests
    // copy that value. Password hashing is slow by design, so hashing in every test would add up.
    static const std::string hash = *services::user_service::hash_password("giusta-password");
    kHash = hash;
  }
  db::Pool& pool() { return *db.state->pool; }
  commands::Value login(const std::string& nick, const std::string& password) {
    return call("login", Json{{"nick", nick}, {"password", password}});
  }
  // Reads the counter from the table instead of a reply, because a refused login answers with a
  // message and carries no user data.
  int64_t failed(int64_t id) {
    return test::users::scalar<int64_t>(pool(),
                                        "SELECT failed_login_attempts FROM users WHERE id = " + std::to_string(id));
  }
  std::optional<std::string> last_login(int64_t id) {
    auto c = pool().acquire();
    auto v = (*c)->query_optional(
        "SELECT last_login_at FROM users WHERE id = ?",
        [](const db::Row& r) -> DbResult<std::optional<std::string>> { return r.opt_text(0); }, id);
    // The first star opens the query result and the second the row, so the id must belong to an
    // existing user. What is left is the column itself: nullopt stands for a NULL last_login_at,
    // meaning no login has been stamped yet.
    return **v;
  }
  std::string kHash;
};

}  // namespace

TEST_F(LoginTest, SuccessfulLoginsStampTheTime) {
  auto id = add_user(pool(), {.nick = "mario", .role = "owner", .password_hash = kHash});
  auto first = login("mario", "giusta-password");
  ASSERT_TRUE(first.has_value()) << first.error().dump();
  EXPECT_EQ((*first)["id"], id);
  // The reply carries the value from before this login, although the row has been stamped by the
  // time the call returns. The first login therefore answers null and the second answers the first
  // one's stamp.
  EXPECT_TRUE((*first)["last_login_at"].is_null());
  auto stamped = last_login(id);
  ASSERT_TRUE(stamped);
  EXPECT_TRUE(std::regex_match(*stamped, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << *stamped;

  auto second = login("mario", "giusta-password");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["last_login_at"], *stamped);
  // Searching the serialized text finds the key at any nesting depth, not just at the top level of
  // the reply.
  EXPECT_EQ(second->dump().find("password_hash"), std::string::npos);
}

// The counter is a running total: three wrong passwords give 3, the good login reports and keeps
// 3, and the next wrong one makes 4.
TEST_F(LoginTest, FailedAttemptsAreCountedAndNeverReset) {
  auto id = add_user(pool(), {.nick = "mario", .password_hash = kHash});
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(login("mario", "sbagliata").error(), Json("Invalid credentials"));
    EXPECT_EQ(failed(id), i);
  }
  EXPECT_FALSE(last_login(id));
  auto ok = login("mario", "giusta-password");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["failed_login_attempts"], 3);
  EXPECT_EQ(failed(id), 3);
  // Differs from the right password in the capital G alone, so the comparison must be
  // case-sensitive.
  EXPECT_FALSE(login("mario", "Giusta-password").has_value());
  EXPECT_EQ(failed(id), 4);
}

TEST_F(LoginTest, RefusedLogins) {
  auto off = add_user(pool(), {.nick = "spento", .active = 0, .password_hash = kHash});
  auto two = add_user(pool(), {.nick = "due", .active = 2, .password_hash = kHash});
  auto empty = add_user(pool(), {.nick = "vuoto", .password_hash = ""});
  // This user's hash is a good one, so the refusal in its case comes from the blank typed before
  // the password, which must not be trimmed away.
  auto blank = add_user(pool(), {.nick = "blank", .password_hash = kHash});
  auto foreign = add_user(pool(), {.nick = "bcrypt", .password_hash = "$2b$12$abcdefghijklmnopqrstuvwxyz"});
  auto pbkdf =
      add_user(pool(), {.nick = "pbkdf", .password_hash = "$pbkdf2-sha256$i=1000$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo"});
  struct Case {
    std::string name, nick, password, answer;
    // nullopt where the nick matches no row, since there is then no counter or stamp to look at.
    std::optional<int64_t> user;
    // Stays 0 when the account is refused for its active value, even with the right password, and
    // is 1 when the password check itself fails.
    int64_t failed_after;
    std::string log_before_warn;  // an Error line expected right before the Warn line
    std::string debug;
  };
  const std::vector<Case> cases = {
      {"unknown nick", "nessuno", "giusta-password", "User not found", std::nullopt, 0, "", "UserNotFound"},
      {"nick in other case", "SPENTO", "giusta-password", "User not found", std::nullopt, 0, "", "UserNotFound"},
      {"switched off", "spento", "giusta-password", "Unauthorized", off, 0, "", "Unauthorized"},
      {"active 2", "due", "giusta-password", "Unauthorized", two, 0, "", "Unauthorized"},
      {"empty stored hash", "vuoto", "", "Invalid credentials", empty, 1, "Invalid password hash: PhcStringField",
       "InvalidCredentials"},
      {"not a PHC string", "bcrypt", "x", "Invalid credentials", foreign, 1, "Invalid password hash: SaltInvalid",
       "InvalidCredentials"},
      {"another algorithm", "pbkdf", "x", "Invalid credentials", pbkdf, 1, "", "InvalidCredentials"},
      {"password with a leading blank", "blank", " giusta-password", "Invalid credentials", blank, 1, "",
       "InvalidCredentials"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = login(c.nick, c.password);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Json(c.answer));
    if (c.user) {
      EXPECT_EQ(failed(*c.user), c.failed_after);
      EXPECT_FALSE(last_login(*c.user));
    }
    auto msgs = log_messages();
    // Needed before the index below: size() is unsigned, so with a single message size() - 2 would
    // wrap round to a huge index.
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs.back(), "Login failed for '" + c.nick + "': " + c.debug);
    if (!c.log_before_warn.empty()) {
      EXPECT_EQ(msgs[msgs.size() - 2], c.log_before_warn);
    }
  }
  // Checked after all the cases, so one refusal that left a user in session would show here.
  EXPECT_FALSE(db.state->logged_user().has_value());
}

TEST_F(LoginTest, LoggedInUser) {
  auto missing = call("get_logged_user");
  EXPECT_EQ(missing.error(), Json("Nessun utente loggato"));
  EXPECT_EQ(log_messages().back(), "È stato richiesto l'utente loggato, ma non c'è nessun utente in sessione");

  auto a = add_user(pool(), {.nick = "anna", .role = "owner", .password_hash = kHash, .first_name = "Anna"});
  auto b = add_user(pool(), {.nick = "bruno", .role = "cuoco", .password_hash = kHash, .first_name = "Bruno"});
  auto la = login("anna", "giusta-password");
  ASSERT_TRUE(la.has_value());
  // Compares the whole reply, so the session copy must hold the same fields and values that login
  // answered, including the last_login_at from before the stamp.
  EXPECT_EQ(call("get_logged_user"), la);
  EXPECT_EQ(commands::current_user_id(*db.state), a);

  // A failed attempt for another nick must not log out or replace the user already in session.
  EXPECT_FALSE(login("bruno", "sbagliata").has_value());
  EXPECT_EQ((*call("get_logged_user"))["id"], a);

  // A change of the row does not reach the logged-in copy until the next login.
  ASSERT_TRUE(call("update_user_data", Json{{"user",
                                             {{"id", a},
                                              {"first_name", "Annalisa"},
                                              {"last_name", "Rossi"},
                                              {"role", "owner"},
                                              {"active", 1},
                                              {"new_password", ""}}}})
                  .has_value());
  EXPECT_EQ((*call("get_logged_user"))["first_name"], "Anna");
  EXPECT_EQ((*login("anna", "giusta-password"))["first_name"], "Annalisa");

  ASSERT_TRUE(login("bruno", "giusta-password").has_value());
  EXPECT_EQ((*call("get_logged_user"))["id"], b);
  EXPECT_EQ(commands::current_user_id(*db.state), b);
}

TEST_F(LoginTest, ArgumentKeys) {
  // With both keys absent the error names nick, so nick is looked up before password.
  EXPECT_EQ(call("login", Json::object()).error(), Json("command login missing required key nick"));
  EXPECT_EQ(call("login", Json{{"nick", "x"}}).error(), Json("command login missing required key password"));
}

// The reply callback records the thread it runs on, and the test compares that id with its own.
TEST_F(LoginTest, VerificationRunsOnTheRuntimeNotOnTheCallersThread) {
  add_user(pool(), {.nick = "mario", .password_hash = kHash});
  std::promise<std::thread::id> answered;
  auto caller = std::this_thread::get_id();
  bool handled = dispatcher->invoke(
      "login", commands::Arguments(Json{{"nick", "mario"}, {"password", "giusta-password"}}), [&](commands::Reply r) {
        EXPECT_TRUE(r.has_value());
        answered.set_value(std::this_thread::get_id());
      });
  EXPECT_TRUE(handled);
  // Taking the future after the call is fine even if the reply has already come: the promise's
  // shared state keeps the value until it is read.
  auto fut = answered.get_future();
  // The time limit turns a reply that never comes into a failure, where get() alone would block
  // forever.
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(fut.get(), caller);
}
