// The bearer-token check, the token lookup and the two LAN user routes, called through the
// request/response seam on a real temporary database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "services/access_token_service.h"
#include "services/user_service.h"
#include "support/temp_env.h"
#include "support/user_routes.h"
#include "support/user_rows.h"
#include "util/time_text.h"
#include "web/auth.h"

using namespace mirelva;
using test::users::add_token;
using test::users::add_user;
namespace ats = services::access_token_service;

namespace {

// A token of 32 hex digits that lacks the version digit new tokens carry at index 12. The lookup
// accepts it all the same, so it does not depend on that shape.
const std::string kToken = "0123456789abcdef4123456789abcdef";

// Calls the two user routes as plain functions: a helper builds the request, hands it over with
// the pool of a temporary database and returns the response. Users and tokens are inserted
// directly beforehand, so each test controls the state that the lookup meets. GoogleTest builds a
// new fixture for each test, which is why kToken can be added again in several of them.
class TokenAuthTest : public ::testing::Test {
 protected:
  test::TestDb env;
  db::Pool& pool() { return *env.state->pool; }
  // Only the pool is filled in; the other members stay empty, as these two routes get by without
  // them. It is the same pool that the tests write to, so closing it in a test also reaches the
  // routes.
  web::WebState web() { return web::WebState{{}, {}, {}, env.state->pool}; }

  // nullopt sends no header at all, while an empty string sends a header with an empty value. The
  // header rules test both.
  web::HttpResponse get_users(std::optional<std::string> authorization) {
    web::HttpRequest req;
    req.method = "GET";
    req.path = "/api/users";
    if (authorization) req.headers.emplace("Authorization", *authorization);
    web::HttpResponse res;
    test::user_routes::get_users(web(), req, res);
    return res;
  }

  // An empty content type leaves the header out, which is how the 415 for a missing type is
  // reached.
  web::HttpResponse post_auth(const std::string& body, std::string content_type = "application/json",
                              std::optional<std::string> authorization = std::nullopt) {
    web::HttpRequest req;
    req.method = "POST";
    req.path = "/api/auth";
    if (!content_type.empty()) req.headers.emplace("Content-Type", content_type);
    if (authorization) req.headers.emplace("Authorization", *authorization);
    req.body = body;
    web::HttpResponse res;
    test::user_routes::post_auth(web(), req, res);
    return res;
  }

  // Builds well-formed bodies only; the malformed ones are written out by hand in the rejection
  // test.
  static std::string auth_body(const std::string& token) { return nlohmann::json{{"token", token}}.dump(); }
};

// Refusals and errors are plain text, while successful answers are JSON.
constexpr const char* kPlain = "text/plain; charset=utf-8";

}  // namespace

// The token itself is valid and its owner active, so each refusal is due to the form of the header
// alone.
TEST_F(TokenAuthTest, AuthorizationHeaderRules) {
  auto owner = add_user(pool(), {.nick = "owner", .role = "owner"});
  add_token(pool(), owner, kToken);
  struct Case {
    std::optional<std::string> header;
    int status;
    std::string body;
  };
  // The two texts tell how far a header got. "Accesso non autorizzato" means its form was refused:
  // the prefix must be "Bearer" in this exact case plus one blank, and the rest must hold allowed
  // bytes. "Token non valido o scaduto" means the rest was looked up as it stood and not found.
  // With two blanks, for example, the second becomes part of the token.
  const std::vector<Case> cases = {
      {std::nullopt, 401, "Accesso non autorizzato"},
      {"", 401, "Accesso non autorizzato"},
      {"Basic " + kToken, 401, "Accesso non autorizzato"},
      {"bearer " + kToken, 401, "Accesso non autorizzato"},
      {"BEARER " + kToken, 401, "Accesso non autorizzato"},
      {"Bearer" + kToken, 401, "Accesso non autorizzato"},
      {"Bearer\t" + kToken, 401, "Accesso non autorizzato"},
      {"Bearer " + kToken + "\xc3\xa0", 401, "Accesso non autorizzato"},  // a byte above 0x7E
      {"Bearer " + kToken + "\x01", 401, "Accesso non autorizzato"},      // a control byte
      {"Bearer ", 401, "Token non valido o scaduto"},                     // empty token is looked up
      {"Bearer  " + kToken, 401, "Token non valido o scaduto"},           // the token starts with a blank
      {"Bearer " + kToken + " ", 401, "Token non valido o scaduto"},      // nothing is trimmed
      {"Bearer " + kToken + "\t", 401, "Token non valido o scaduto"},     // a tab is an allowed byte
      {"Bearer " + kToken, 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header ? "header: [" + *c.header + "]" : "no header");
    auto res = get_users(c.header);
    EXPECT_EQ(res.status, c.status);
    // The body of a 200 is the user list, which has its own test, so the empty expected text is
    // not compared.
    if (c.status != 200) {
      EXPECT_EQ(res.body, c.body);
      EXPECT_EQ(res.content_type, kPlain);
    }
  }
}

TEST_F(TokenAuthTest, HeaderNameIgnoresCaseAndTheFirstHeaderCounts) {
  auto owner = add_user(pool(), {.nick = "owner", .role = "owner"});
  add_token(pool(), owner, kToken);
  // The check is called directly here, because the request helper can only send one header with a
  // fixed spelling.
  web::Headers h;
  h.emplace("authorization", "Bearer " + kToken);
  EXPECT_TRUE(web::auth::check_bearer_token(h, pool()).has_value());

  web::Headers two;
  two.emplace("Authorization", "Basic abc");
  two.emplace("AUTHORIZATION", "Bearer " + kToken);
  // The valid bearer in second place must not rescue the request: the check judges the header
  // inserted first and looks no further.
  auto r = web::auth::check_bearer_token(two, pool());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().body, "Accesso non autorizzato");
}

TEST_F(TokenAuthTest, TokenStatesOnProtectedRouteAndOnAuth) {
  auto owner = add_user(pool(), {.nick = "owner", .role = "owner"});
  auto off = add_user(pool(), {.nick = "spento", .role = "cuoco", .active = 0});
  // The two active flags are read differently: a user with 2 counts as switched off, while a token
  // with 7 below counts as active.
  auto two = add_user(pool(), {.nick = "due", .role = "cuoco", .active = 2});
  struct Case {
    std::string name;
    std::string token;
    bool accepted;
  };
  // add_token hands back the token text, so building the list also inserts the rows. The unknown
  // token is the only one written as a bare string and thus has no row. An empty expiry means no
  // expiry, just like a missing one. The dated cases lie so far from the present that the real
  // clock cannot change their outcome.
  const std::vector<Case> cases = {
      {"no expiry", add_token(pool(), owner, "a0000000000040008000000000000001"), true},
      {"empty expiry", add_token(pool(), owner, "a0000000000040008000000000000002", ""), true},
      {"far expiry", add_token(pool(), owner, "a0000000000040008000000000000003", "9999-12-31 23:59:59"), true},
      {"expired", add_token(pool(), owner, "a0000000000040008000000000000004", "2001-01-01 00:00:00"), false},
      {"revoked", add_token(pool(), owner, "a0000000000040008000000000000005", std::nullopt, 0), false},
      {"active 7 counts as active", add_token(pool(), owner, "a0000000000040008000000000000006", std::nullopt, 7),
       true},
      {"user switched off", add_token(pool(), off, "a0000000000040008000000000000007"), false},
      {"user active 2", add_token(pool(), two, "a0000000000040008000000000000008"), false},
      {"unknown", "a0000000000040008000000000000009", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = get_users("Bearer " + c.token);
    EXPECT_EQ(res.status, c.accepted ? 200 : 401);
    if (!c.accepted) {
      EXPECT_EQ(res.body, "Token non valido o scaduto");
    }

    // Both routes must agree on the same token, though the text here lacks "o scaduto". An
    // accepted token has already been used once above, so this also shows that use does not
    // consume it.
    auto a = post_auth(auth_body(c.token));
    EXPECT_EQ(a.status, c.accepted ? 200 : 401);
    if (!c.accepted) {
      EXPECT_EQ(a.body, "Token non valido");
      EXPECT_EQ(a.content_type, kPlain);
    }
  }
}

// The expiry second itself still counts: with an expiry of 10:20:30 the token is valid at 10:20:30
// and refused at 10:20:31.
TEST_F(TokenAuthTest, ExpiryBoundaryIsTheNamedSecond) {
  auto owner = add_user(pool(), {.nick = "owner", .role = "owner"});
  add_token(pool(), owner, kToken, "2030-06-15 10:20:30");
  struct Case {
    std::string now;
    bool valid;
  };
  for (const auto& c : std::vector<Case>{{"2030-06-15 10:20:29", true},
                                         {"2030-06-15 10:20:30", true},
                                         {"2030-06-15 10:20:31", false},
                                         {"2031-01-01 00:00:00", false}}) {
    // The time is passed in as text in the format of the stored expiry, so the boundary can be
    // tested without waiting for the clock.
    auto r = ats::validate_token_at(pool(), kToken, c.now);
    // The outer value says that the lookup worked, the inner one whether it found a user. A
    // refused token is thus a successful lookup with an empty result, and **r is the user id.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->has_value(), c.valid) << c.now;
    if (c.valid) {
      EXPECT_EQ(**r, owner);
    }
  }
  // With the real clock: an expiry a moment ahead is valid.
  auto now = util::local_date_time(std::time(nullptr) + 2);
  // Two seconds ahead leaves room for the clock to tick between writing the expiry and asking the
  // route.
  add_token(pool(), owner, "b0000000000040008000000000000001", now);
  EXPECT_EQ(get_users("Bearer b0000000000040008000000000000001").status, 200);
}

TEST_F(TokenAuthTest, AuthAnswersTheTokensUser) {
  // The outer blanks are there on purpose: " Mario" and "Rossi " must come out as "Mario Rossi".
  auto full = add_user(pool(), {.nick = "mr", .role = "owner", .first_name = " Mario", .last_name = "Rossi "});
  // With an empty last name no joining blank may remain after "Anna". The missing role must appear
  // as null and not be left out.
  auto first_only = add_user(pool(), {.nick = "anna", .role = std::nullopt, .first_name = "Anna", .last_name = ""});
  add_token(pool(), full, "c0000000000040008000000000000001");
  add_token(pool(), first_only, "c0000000000040008000000000000002");

  auto a = post_auth(auth_body("c0000000000040008000000000000001"));
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.content_type, "application/json");
  // ordered_json keeps the keys as written here, so comparing the dumped text checks their order
  // as well.
  EXPECT_EQ(a.body,
            nlohmann::ordered_json({{"user_id", full}, {"user_name", "Mario Rossi"}, {"role", "owner"}}).dump());

  auto b = post_auth(auth_body("c0000000000040008000000000000002"));
  ASSERT_EQ(b.status, 200);
  EXPECT_EQ(b.body, nlohmann::ordered_json({{"user_id", first_only}, {"user_name", "Anna"}, {"role", nullptr}}).dump());

  // The Authorization header plays no part: a valid bearer with a bad body token is refused.
  auto c = post_auth(auth_body("zzz"), "application/json", "Bearer c0000000000040008000000000000001");
  EXPECT_EQ(c.status, 401);
  EXPECT_EQ(c.body, "Token non valido");
  // Extra keys are ignored; content types with parameters or +json are JSON.
  EXPECT_EQ(
      post_auth(R"({"token":"c0000000000040008000000000000002","x":1})", "application/json; charset=utf-8").status,
      200);
  EXPECT_EQ(post_auth(auth_body("c0000000000040008000000000000002"), "application/vnd.x+json").status, 200);
}

TEST_F(TokenAuthTest, AuthBodyRejections) {
  struct Case {
    std::string body;
    std::string content_type;
    int status;
  };
  // The status tells which step refused the body: 415 for a missing or wrong content type, 400 for
  // text that is not JSON, 422 for JSON without exactly one string token, 413 for size. The last
  // body is 2097162 bytes of blanks, ten more than 2 MiB. It is not valid JSON either, so a 413
  // shows that size is judged before syntax.
  for (const auto& c : std::vector<Case>{
           {R"({"token":"x"})", "", 415},
           {R"({"token":"x"})", "text/plain", 415},
           {R"({"token":)", "application/json", 400},
           {"not json", "application/json", 400},
           {R"({})", "application/json", 422},
           {R"({"tok":"x"})", "application/json", 422},
           {R"({"token":5})", "application/json", 422},
           {R"({"token":null})", "application/json", 422},
           {R"({"token":"a","token":"b"})", "application/json", 422},
           {std::string(2 * 1024 * 1024 + 10, ' '), "application/json", 413},
       }) {
    // Cutting the body to 40 characters keeps the failure message readable for the oversized case.
    SCOPED_TRACE(c.body.substr(0, 40) + " / " + c.content_type);
    auto res = post_auth(c.body, c.content_type);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.content_type, kPlain);
    EXPECT_FALSE(res.body.empty());
  }
  // The 422 text must name the missing field; the loop above only asks for some text.
  EXPECT_NE(post_auth("{}").body.find("missing field `token`"), std::string::npos);
}

TEST_F(TokenAuthTest, UsersRouteListsActiveUsersWithoutSecrets) {
  auto owner = add_user(pool(), {.nick = "owner", .role = "owner", .first_name = "Zeno", .last_name = "Bianchi"});
  add_user(pool(), {.nick = "b", .role = "cuoco", .first_name = "Anna", .last_name = "Verdi"});
  add_user(pool(), {.nick = "c", .role = "cuoco", .first_name = "Aldo", .last_name = "Bianchi"});
  // "Abate" would sort before all the others, so a list that forgot to filter out inactive users
  // would show it first.
  add_user(pool(), {.nick = "d", .role = "cuoco", .active = 0, .first_name = "Off", .last_name = "Abate"});
  add_token(pool(), owner, kToken);

  auto res = get_users("Bearer " + kToken);
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.content_type, "application/json");
  // An ordered parse keeps the key order of the answer, which the comparison in the loop relies
  // on.
  auto arr = nlohmann::ordered_json::parse(res.body);
  ASSERT_EQ(arr.size(), 3u);
  std::vector<std::string> nicks;
  for (const auto& u : arr) {
    nicks.push_back(u["nick_name"]);
    std::vector<std::string> keys;
    for (auto it = u.begin(); it != u.end(); ++it) keys.push_back(it.key());
    // The whole list is compared, so an added, dropped or moved key fails the test.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "nick_name", "first_name", "last_name", "role", "email", "phone",
                                              "last_login_at", "failed_login_attempts"}));
  }
  // Sorted by last name, then first name: Aldo Bianchi, Zeno Bianchi, Anna Verdi. Sorting by
  // insertion, nickname or first name alone would each give another order.
  EXPECT_EQ(nicks, (std::vector<std::string>{"c", "owner", "b"}));
  EXPECT_EQ(res.body.find("password_hash"), std::string::npos);
  EXPECT_EQ(res.body.find("created_at"), std::string::npos);
  // The quotes are part of the search, so only a key or value that is exactly "active" matches.
  EXPECT_EQ(res.body.find("\"active\""), std::string::npos);
}

TEST_F(TokenAuthTest, LookupFailureAnswers500) {
  auto owner = add_user(pool(), {.nick = "owner", .role = "owner"});
  add_token(pool(), owner, kToken);
  // The rows have to be added before this, as each later use of the database fails.
  pool().close();

  // Without a usable header the database is not read: still a 401.
  auto none = get_users(std::nullopt);
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.body, "Accesso non autorizzato");

  // The count is taken before the call, so the lines it adds can be found by position, whatever
  // was logged earlier.
  auto before = test::log_lines().size();
  auto res = get_users("Bearer " + kToken);
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "Errore server");
  EXPECT_EQ(res.content_type, kPlain);
  auto lines = test::log_lines();
  // Guards the two index accesses below. The first new line comes from the conversion of the
  // database error, the second from the token check itself.
  ASSERT_GE(lines.size(), before + 2);
  EXPECT_NE(lines[before].find("Errore database: "), std::string::npos);
  EXPECT_EQ(test::log_message(lines[before + 1]), "Errore validazione token: Database error");
  EXPECT_NE(lines[before + 1].find("mirelva_lib::web::auth"), std::string::npos);

  // The count is taken afresh, as the call above has added lines.
  before = test::log_lines().size();
  auto a = post_auth(auth_body(kToken));
  EXPECT_EQ(a.status, 500);
  // The same failure reads differently here: this route answers "Database error", the protected
  // one "Errore server".
  EXPECT_EQ(a.body, "Database error");
  lines = test::log_lines();
  ASSERT_EQ(lines.size(), before + 1);  // only the conversion's own line
  EXPECT_NE(lines[before].find("Errore database: "), std::string::npos);
}

// These are the widely published SHA-256 test values, so another algorithm, uppercase digits or an
// added salt would fail here.
TEST(TokenHashTest, DigestIsLowercaseSha256Hex) {
  EXPECT_EQ(ats::hash_token(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ats::hash_token("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A version 4 UUID without hyphens has 32 hex digits. The one at index 12 is the version, and the
// one at index 16 holds the variant bits 10xx, which leaves 8, 9, a or b.
TEST(TokenHashTest, NewTokensAreVersion4UuidHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto t = ats::new_token();
    ASSERT_TRUE(t);
    // The length is asserted first, because the digits at 12 and 16 are read without a bounds
    // check.
    ASSERT_EQ(t->size(), 32u);
    EXPECT_EQ(t->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ((*t)[12], '4');
    EXPECT_NE(std::string("89ab").find((*t)[16]), std::string::npos);
    seen.insert(*t);
  }
  // The set drops duplicates, so 50 entries mean 50 different tokens. With 122 random bits in
  // each, a chance repeat is practically ruled out.
  EXPECT_EQ(seen.size(), 50u);
}
