// The bearer-token check answers from memory for tokens in use, yet every change to users or
// tokens counts from the next request on, whichever way it is written.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "repositories/access_token_repository.h"
#include "support/lan_fixture.h"
#include "web/auth.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

struct TokenCheckTest : ::testing::Test {
  LanEnv env;
  int64_t uid = 0;
  void SetUp() override {
    uid = env.add_user("mrossi");
    env.add_token(uid, "tok-a");
    ASSERT_TRUE(env.start());
  }
  int status(const std::string& token) { return https(env.port, "GET", "/api/users", bearer(token)).status; }
  void sql(const std::string& statement) {
    auto c = env.db.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->execute(statement).has_value()) << statement;
  }
};

}  // namespace

TEST_F(TokenCheckTest, EveryWriteCountsFromTheNextRequest) {
  struct Step {
    std::string write;
    int status;
  };
  std::vector<Step> steps = {
      {"", 200},
      {"UPDATE access_tokens SET active = 0 WHERE token_hash = '" +
           services::access_token_service::hash_token("tok-a") + "'",
       401},
      {"UPDATE access_tokens SET active = 1", 200},
      {"UPDATE users SET active = 0", 401},
      {"UPDATE users SET active = 1", 200},
      {"UPDATE access_tokens SET expires_at = '2000-01-01 00:00:00'", 401},
      {"UPDATE access_tokens SET expires_at = NULL", 200},
      {"DELETE FROM access_tokens", 401},
  };
  for (const auto& s : steps) {
    if (!s.write.empty()) sql(s.write);
    EXPECT_EQ(status("tok-a"), s.status) << s.write;
    EXPECT_EQ(status("tok-a"), s.status) << s.write << " (again, from memory)";
  }
}

TEST_F(TokenCheckTest, AWriteInsideATransactionCountsOnceCommitted) {
  EXPECT_EQ(status("tok-a"), 200);
  auto tx = env.db.state->pool->begin_immediate();
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE((*tx)->execute("UPDATE users SET active = 0").has_value());
  // Not committed yet: the other connections still see the user active, and may keep that.
  EXPECT_EQ(status("tok-a"), 200);
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(status("tok-a"), 401);
}

TEST_F(TokenCheckTest, RevokedThroughTheRepositoryIsRefusedAtOnce) {
  auto other = env.add_user("ospite");
  env.add_token(other, "tok-b");
  EXPECT_EQ(status("tok-b"), 200);
  auto c = env.db.state->pool->acquire();
  ASSERT_TRUE(c.has_value());
  auto tokens = repositories::access_token_repository::list_tokens(**c);
  ASSERT_TRUE(tokens.has_value());
  int64_t id = 0;
  for (const auto& t : *tokens)
    if (t.user_id == other) id = t.id;
  ASSERT_NE(id, 0);
  ASSERT_TRUE(repositories::access_token_repository::revoke_token(**c, id).has_value());
  EXPECT_EQ(status("tok-b"), 401);
  EXPECT_EQ(status("tok-a"), 200);
}

// A route that needs a token checks it as soon as the request's head has come: a refused
// token is answered at once, without waiting for (or reading) the body the head announces, and
// the connection closes. A valid token, and a route without token, read the body as before.
TEST_F(TokenCheckTest, ARefusedTokenIsAnsweredBeforeTheBodyIsSent) {
  struct Case {
    std::string name;
    std::string auth;    // the Authorization line, or empty
    std::string extra;   // further header lines
    std::string answer;  // expected 401 text
  };
  const std::vector<Case> cases = {
      {"no token, a long body announced", "", "Content-Length: 1048576\r\n", "Accesso non autorizzato"},
      {"unknown token, body past the limit", "Authorization: Bearer nope\r\n", "Content-Length: 9000000\r\n",
       "Token non valido o scaduto"},
      {"unknown token waiting for 100-continue", "Authorization: Bearer nope\r\n",
       "Content-Length: 10\r\nExpect: 100-continue\r\n", "Token non valido o scaduto"},
      {"unknown token, chunked body", "Authorization: Bearer nope\r\n", "Transfer-Encoding: chunked\r\n",
       "Token non valido o scaduto"},
  };
  for (const auto& c : cases) {
    ClientOptions quick;
    quick.timeout = std::chrono::milliseconds(3000);
    HttpsClient client(env.port, quick);
    ASSERT_TRUE(client.connected()) << client.error();
    ASSERT_TRUE(client.send("POST /api/lot-storage HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + c.auth +
                            c.extra + "\r\n"));
    auto r = client.read();
    ASSERT_TRUE(r.has_value()) << c.name << ": no answer before the body";
    EXPECT_EQ(r->status, 401) << c.name;
    EXPECT_EQ(r->body, c.answer) << c.name;
    EXPECT_EQ(r->header("connection"), "close") << c.name;
    EXPECT_TRUE(client.closed_by_peer(std::chrono::milliseconds(3000))) << c.name;
  }

  // A valid token: the server waits for the body, then answers the request.
  {
    HttpsClient client(env.port);
    ASSERT_TRUE(client.connected()) << client.error();
    ASSERT_TRUE(client.send(
        "POST /api/lot-storage HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer tok-a\r\n"
        "Content-Length: 2\r\n\r\n"));
    EXPECT_FALSE(client.readable(std::chrono::milliseconds(300)));
    ASSERT_TRUE(client.send("[]"));
    auto r = client.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "Lotto allocato correttamente.");
    EXPECT_NE(r->header("connection"), "close");
  }
  // A route without token reads its body whatever the Authorization header says.
  auto r = https(env.port, "POST", "/api/auth",
                 {{"Content-Type", "application/json"}, {"Authorization", "Bearer nope"}}, R"({"token":"tok-a"})");
  EXPECT_EQ(r.status, 200) << r.body;
}

// The token check reads no more than a small body: a larger one, or one of unsaid length, is
// refused as soon as its head has come, before any of it is sent.
TEST_F(TokenCheckTest, TheTokenCheckTakesOnlyASmallBody) {
  const std::string head = "POST /api/auth HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  for (const std::string& extra : {std::string("Content-Length: 2097152\r\n"), std::string("Content-Length: 1025\r\n"),
                                   std::string("Transfer-Encoding: chunked\r\n")}) {
    ClientOptions quick;
    quick.timeout = std::chrono::milliseconds(3000);
    HttpsClient client(env.port, quick);
    ASSERT_TRUE(client.connected()) << client.error();
    ASSERT_TRUE(client.send(head + extra + "\r\n"));
    auto r = client.read();
    ASSERT_TRUE(r.has_value()) << extra << ": no answer before the body";
    EXPECT_EQ(r->status, 413) << extra;
    EXPECT_EQ(r->body, "Failed to buffer the request body: length limit exceeded") << extra;
    EXPECT_EQ(r->header("connection"), "close") << extra;
  }
  // A token padded to the limit is still read and checked.
  std::string padded = R"({"token":"tok-a"})";
  padded.insert(padded.size() - 1, std::string(1024 - padded.size(), ' '));
  ASSERT_EQ(padded.size(), 1024u);
  auto ok = https(env.port, "POST", "/api/auth", {{"Content-Type", "application/json"}}, padded);
  EXPECT_EQ(ok.status, 200) << ok.body;
}

// Failed token checks are counted per peer address: past a burst, that address is held off
// (429 with Retry-After, before any lookup) until its window ends, whatever it presents; other
// addresses go on as before. Each address's failures are logged once per window and when it is
// held off, never with the token.
TEST_F(TokenCheckTest, FailedChecksFromOneAddressAreHeldOffAfterABurst) {
  web::auth::set_failure_limits({.burst = 5, .window = std::chrono::seconds(2)});
  struct Restore {
    ~Restore() { web::auth::set_failure_limits({}); }
  } restore;
  auto from = [&](const std::string& source, const std::string& method, const std::string& target,
                  std::vector<std::pair<std::string, std::string>> headers, const std::string& body = {}) {
    ClientOptions o;
    o.source = source;
    HttpsClient c(env.port, o);
    auto r = c.request(method, target, headers, body);
    return r ? *r : Response{};
  };
  const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
  for (int i = 0; i < 5; ++i) {
    auto r = i % 2 ? from("127.0.9.2", "GET", "/api/users", bearer("guess-" + std::to_string(i)))
                   : from("127.0.9.2", "POST", "/api/auth", json, R"({"token":"guess-)" + std::to_string(i) + "\"}");
    EXPECT_EQ(r.status, 401) << i;
  }
  struct Case {
    std::string source, method, target, token;
    int status;
  };
  const std::vector<Case> cases = {
      {"127.0.9.2", "GET", "/api/users", "guess-9", 429},
      {"127.0.9.2", "GET", "/api/users", "tok-a", 429},  // held off whatever it presents
      {"127.0.9.2", "POST", "/api/auth", "tok-a", 429},
      {"127.0.9.2", "GET", "/api/users", "", 401},       // no token: nothing to hold off
      {"127.0.9.3", "GET", "/api/users", "tok-a", 200},  // another address is not affected
      {"127.0.9.3", "GET", "/api/users", "guess-1", 401},
      {"127.0.9.3", "POST", "/api/auth", "tok-a", 200},
  };
  for (const auto& c : cases) {
    auto r = c.method == "POST" ? from(c.source, "POST", c.target, json, R"({"token":")" + c.token + "\"}")
                                : from(c.source, "GET", c.target, c.token.empty() ? decltype(json){} : bearer(c.token));
    EXPECT_EQ(r.status, c.status) << c.source << " " << c.target << " " << c.token;
    if (c.status == 429) {
      EXPECT_EQ(r.body, "Troppi tentativi: riprovare più tardi");
      const int after = std::atoi(r.header("retry-after").c_str());
      EXPECT_GE(after, 1);
      EXPECT_LE(after, 2);
    }
  }
  // The window over, the address is served again.
  int status = 0;
  for (int i = 0; i < 40 && status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = from("127.0.9.2", "GET", "/api/users", bearer("tok-a")).status;
  }
  EXPECT_EQ(status, 200);

  int about_2 = 0;
  for (const auto& line : test::log_lines()) {
    EXPECT_EQ(line.find("guess-"), std::string::npos) << line;
    if (line.find("127.0.9.2") != std::string::npos) ++about_2;
  }
  EXPECT_EQ(about_2, 2) << "first failure of the window, then held off";
}
