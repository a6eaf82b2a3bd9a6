// The whole LAN route table walked over real HTTPS: the routes registered are exactly the
// table's, every route but the login asks for a valid token before it reads anything, and with
// one each reaches its own handler (never the token check, the router's 405 or the static files).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/lan_fixture.h"
#include "web/http.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

// Tells the walk which probes a route gets. kAuth rows are left out of the token and handler
// walks. kPathBody gets a bad id as well as bad bodies, kSegmentBody only bad bodies. kNone must
// answer 200, while kQuery, kPath and kUpload only have to give an answer of their own. A new
// route with the wrong value here is tested against the wrong expectations.
enum Reads { kAuth, kNone, kQuery, kBody, kPath, kPathBody, kSegmentBody, kUpload };

// One route. The number n only labels failure messages. The method is a plain C string, so the
// tests turn it into std::string before comparing; == on two pointers would compare addresses.
struct Row {
  int n;
  const char* method;
  const char* pattern;
  Reads reads;
};

// Every route of the LAN API in registration order, with what its handler reads besides the
// headers. kSegmentBody: the path segment matches anything and the id comes from the body.
const Row kRoutes[] = {
    {1, "POST", "/api/auth", kAuth},
    {2, "GET", "/api/dashboard/kpis", kNone},
    {3, "GET", "/api/dashboard/alerts", kNone},
    {4, "GET", "/api/temperatures", kNone},
    {5, "POST", "/api/temperatures", kBody},
    {6, "DELETE", "/api/temperatures/{id}", kPath},
    {7, "GET", "/api/temperature-incidents", kNone},
    {8, "POST", "/api/temperature-incidents", kBody},
    {9, "PUT", "/api/temperature-incidents", kBody},
    {10, "DELETE", "/api/temperature-incidents/{id}", kPath},
    {11, "GET", "/api/warehouse", kNone},
    {12, "GET", "/api/warehouse/detail", kQuery},
    {13, "GET", "/api/storage-units", kNone},
    {14, "GET", "/api/companies", kQuery},
    {15, "POST", "/api/companies", kBody},
    {16, "GET", "/api/owner-company", kNone},
    {17, "PUT", "/api/companies/{id}", kPathBody},
    {18, "DELETE", "/api/companies/{id}", kPath},
    {19, "GET", "/api/departments", kNone},
    {20, "POST", "/api/departments", kBody},
    {21, "PUT", "/api/departments/{id}", kSegmentBody},
    {22, "DELETE", "/api/departments/{id}", kPath},
    {23, "GET", "/api/equipment", kNone},
    {24, "POST", "/api/equipment", kBody},
    {25, "PUT", "/api/equipment/{id}", kSegmentBody},
    {26, "DELETE", "/api/equipment/{id}", kPath},
    {27, "GET", "/api/storage-types", kNone},
    {28, "POST", "/api/storage-types", kBody},
    {29, "PUT", "/api/storage-types/{id}", kPathBody},
    {30, "DELETE", "/api/storage-types/{id}", kPath},
    {31, "POST", "/api/storage-units", kBody},
    {32, "PUT", "/api/storage-units/{id}", kPathBody},
    {33, "DELETE", "/api/storage-units/{id}", kPath},
    {34, "GET", "/api/users", kNone},
    {35, "GET", "/api/issue-types", kNone},
    {36, "GET", "/api/units-of-measure", kNone},
    {37, "GET", "/api/allergens", kNone},
    {38, "GET", "/api/foods", kNone},
    {39, "PUT", "/api/foods", kBody},
    {40, "GET", "/api/own-foods/available-ingredients", kNone},
    {41, "GET", "/api/own-foods/recipes", kNone},
    {42, "POST", "/api/own-foods/recipes", kBody},
    {43, "PUT", "/api/own-foods/recipes", kBody},
    {44, "DELETE", "/api/own-foods/recipes/{id}", kPath},
    {45, "GET", "/api/own-foods/production/requirements", kQuery},
    {46, "POST", "/api/own-foods/productions", kBody},
    {47, "GET", "/api/own-foods/productions", kNone},
    {48, "GET", "/api/own-foods/productions/{id}/detail", kPath},
    {49, "GET", "/api/own-foods/productions/{lot_id}/movements", kPath},
    {50, "DELETE", "/api/own-foods/productions/{id}", kPath},
    {51, "GET", "/api/own-foods/label-templates", kNone},
    {52, "GET", "/api/own-foods/labels/{lot_id}", kPath},
    {53, "GET", "/api/own-foods/qcs", kNone},
    {54, "POST", "/api/own-foods/qcs", kBody},
    {55, "PUT", "/api/own-foods/qcs", kBody},
    {56, "GET", "/api/own-foods/qcs/{id}", kPath},
    {57, "DELETE", "/api/own-foods/qcs/{id}", kPath},
    {58, "GET", "/api/own-foods/production-warehouse", kNone},
    {59, "GET", "/api/own-foods/production-warehouse/{food_id}/lots", kPath},
    {60, "GET", "/api/own-foods/production-qc/{food_id}/lots", kPath},
    {61, "GET", "/api/maintenance-plans", kNone},
    {62, "POST", "/api/maintenance-plans", kBody},
    {63, "PUT", "/api/maintenance-plans/{id}", kSegmentBody},
    {64, "DELETE", "/api/maintenance-plans/{id}", kPath},
    {65, "GET", "/api/maintenance-logs", kNone},
    {66, "POST", "/api/maintenance-logs", kBody},
    {67, "PUT", "/api/maintenance-logs/{id}", kSegmentBody},
    {68, "DELETE", "/api/maintenance-logs/{id}", kPath},
    {69, "GET", "/api/sanitization-plans", kNone},
    {70, "POST", "/api/sanitization-plans", kBody},
    {71, "PUT", "/api/sanitization-plans/{id}", kSegmentBody},
    {72, "DELETE", "/api/sanitization-plans/{id}", kPath},
    {73, "GET", "/api/sanitization-logs", kNone},
    {74, "POST", "/api/sanitization-logs", kBody},
    {75, "PUT", "/api/sanitization-logs/{id}", kSegmentBody},
    {76, "DELETE", "/api/sanitization-logs/{id}", kPath},
    {77, "GET", "/api/issue-categories", kNone},
    {78, "POST", "/api/deliveries", kBody},
    {79, "PUT", "/api/deliveries", kBody},
    {80, "GET", "/api/deliveries", kNone},
    {81, "GET", "/api/rejected-lots", kNone},
    {82, "GET", "/api/lot-storage", kNone},
    {83, "POST", "/api/lot-storage", kBody},
    {84, "GET", "/api/lot-storage/by-storage/{id}", kPath},
    {85, "GET", "/api/i18n/translations", kNone},
    {86, "GET", "/api/i18n/locale", kNone},
    {87, "GET", "/api/traceability/suppliers", kNone},
    {88, "GET", "/api/traceability/supplier-lots", kQuery},
    {89, "GET", "/api/traceability/internal-lots", kNone},
    {90, "POST", "/api/traceability/forward", kBody},
    {91, "POST", "/api/traceability/backward", kBody},
    {92, "POST", "/api/traceability/apply-consequence", kBody},
    {93, "POST", "/api/traceability/descendants-preview", kBody},
    {94, "GET", "/api/sale-channels", kNone},
    {95, "GET", "/api/saleable-foods", kNone},
    {96, "GET", "/api/saleable-lots", kQuery},
    {97, "POST", "/api/sales", kBody},
    {98, "GET", "/api/sales", kNone},
    {99, "GET", "/api/sales/{id}", kPath},
    {100, "PUT", "/api/sales/{id}", kPathBody},
    {101, "DELETE", "/api/sales/{id}", kPath},
    {102, "POST", "/api/recalls/preview", kBody},
    {103, "POST", "/api/recalls", kBody},
    {104, "GET", "/api/recalls", kNone},
    {105, "GET", "/api/recalls/{id}/customers", kPath},
    {106, "DELETE", "/api/recalls/{id}", kPath},
    {107, "GET", "/api/recalls/blocked-lots", kNone},
    {108, "POST", "/api/recalls/reopen", kBody},
    {109, "GET", "/api/gastronomy/lookups", kNone},
    {110, "GET", "/api/gastronomy/menus", kNone},
    {111, "POST", "/api/gastronomy/menus", kBody},
    {112, "PUT", "/api/gastronomy/menus", kBody},
    {113, "DELETE", "/api/gastronomy/menus/{id}", kPath},
    {114, "GET", "/api/gastronomy/dishes", kNone},
    {115, "POST", "/api/gastronomy/produce", kBody},
    {116, "PUT", "/api/foods/{id}/purchase-price", kPathBody},
    {117, "GET", "/api/document-categories", kNone},
    {118, "POST", "/api/document-categories", kBody},
    {119, "PUT", "/api/document-categories/{id}", kPathBody},
    {120, "DELETE", "/api/document-categories/{id}", kPath},
    {121, "GET", "/api/documents/reference-options", kNone},
    {122, "POST", "/api/documents/upload", kUpload},
    {123, "GET", "/api/documents/{id}/file", kPath},
    {124, "GET", "/api/documents", kNone},
    {125, "POST", "/api/documents", kBody},
    {126, "PUT", "/api/documents/{id}", kPathBody},
    {127, "DELETE", "/api/documents/{id}", kPath},
};

// The pattern with every parameter segment replaced by `value`.
std::string path_of(const std::string& pattern, const std::string& value) {
  // Copies the pattern character by character and swaps each braced part for the value:
  // /api/own-foods/productions/{id}/detail with 1 gives /api/own-foods/productions/1/detail. A
  // pattern without braces comes back unchanged.
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '{') {
      out += value;
      // Continues just after the closing brace. Every opening brace needs one: otherwise find
      // returns npos, adding 1 wraps to 0 and the copy starts over.
      i = pattern.find('}', i) + 1;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

// The static files answer a path they do not hold with 404 and an empty body; every handler's
// own 404 carries its text.
bool static_404(const Response& r) { return r.status == 404 && r.body.empty(); }

// Starts a server with one user, one valid token and two locale files. All of it is in place
// before env.start(). The locale files matter to the handler walk, which expects 200 from the
// translations route.
struct RouteWalkTest : ::testing::Test {
  LanEnv env;
  std::string token = "tok-walk";
  void SetUp() override {
    auto uid = env.add_user("tablet");
    env.add_token(uid, token);
    auto locales = env.resources.path() / "locales";
    std::filesystem::create_directories(locales);
    std::ofstream(locales / "it.json") << R"({"saluto": "Ciao"})";
    std::ofstream(locales / "en.json") << R"({"saluto": "Hello"})";
    auto r = env.start();
    // A failed start ends the test here with the server's own error, so it does not turn into
    // hundreds of failed calls.
    ASSERT_TRUE(r) << r.error();
  }
  // Sends one request. An empty token or type means that the header is left out altogether, which
  // is how the tests tell a missing token from a refused one.
  Response call(const std::string& method, const std::string& target, const std::string& tok,
                const std::string& body = {}, const std::string& type = {}) {
    std::vector<std::pair<std::string, std::string>> h;
    if (!tok.empty()) h = bearer(tok);
    if (!type.empty()) h.emplace_back("Content-Type", type);
    return https(env.port, method, target, h, body);
  }
};

}  // namespace

// Needs no running server: it compares the list of registered routes with the table, in both
// directions, so a route missing on either side is named in the failure.
TEST(RouteTable, TheRegisteredRoutesAreTheTable) {
  std::set<std::pair<std::string, std::string>> registered;
  for (const auto& r : web::registered_routes()) {
    if (r.pattern.starts_with("/api/test/")) continue;  // routes of the LAN tests themselves
    // A set swallows duplicates silently, so the result of insert is checked to report a route
    // registered twice.
    EXPECT_TRUE(registered.insert({r.method, r.pattern}).second) << r.method << " " << r.pattern << " twice";
  }
  std::set<std::pair<std::string, std::string>> expected;
  std::set<std::string> patterns;
  std::map<std::string, int> per_method;
  for (const auto& r : kRoutes) {
    EXPECT_TRUE(expected.insert({r.method, r.pattern}).second) << r.n;
    patterns.insert(r.pattern);
    ++per_method[r.method];
  }
  // The totals are written out so that a route added to or removed from both the code and the
  // table still has to be confirmed here. 19 + 59 + 30 + 19 methods make the 127 rows; the 86
  // patterns are fewer because one pattern can serve several methods.
  EXPECT_EQ(std::size(kRoutes), 127u);
  EXPECT_EQ(patterns.size(), 86u);
  EXPECT_EQ(per_method, (std::map<std::string, int>{{"DELETE", 19}, {"GET", 59}, {"POST", 30}, {"PUT", 19}}));
  for (const auto& p : registered)
    EXPECT_TRUE(expected.contains(p)) << "registered but not in the table: " << p.first << " " << p.second;
  for (const auto& p : expected)
    EXPECT_TRUE(registered.contains(p)) << "not registered: " << p.first << " " << p.second;
}

// Without a token, with a revoked one or with a switched-off user's, every route but the login
// answers 401, even with an id that is no number and a body that is no JSON.
TEST_F(RouteWalkTest, EveryRouteButTheLoginAsksForAValidToken) {
  // Prepares two kinds of refusal: a token that is itself revoked, and a token whose user is
  // switched off. The second one means that the check has to look at the user and not only at the
  // token. The third kind, tok-unknown, is simply never added.
  auto revoked_user = env.add_user("revocato");
  env.add_token(revoked_user, "tok-revoked", std::nullopt, 0);
  auto off_user = env.add_user("spento", "Anna", "Bianchi", 0);
  env.add_token(off_user, "tok-off");
  for (const auto& r : kRoutes) {
    if (r.reads == kAuth) continue;
    // The id and the body are both unusable on purpose. A handler that read either before the
    // token would answer 400 and not 401.
    const auto target = path_of(r.pattern, "abc");
    const bool body = r.method == std::string("POST") || r.method == std::string("PUT");
    const std::string payload = body ? "{not json" : "";
    const std::string type = body ? "application/json" : "";
    auto none = call(r.method, target, "", payload, type);
    EXPECT_EQ(none.status, 401) << r.n << " " << r.method << " " << target;
    EXPECT_EQ(none.body, "Accesso non autorizzato") << r.n;
    // A missing token and a refused one get different texts, but the three refused ones share a
    // single text, so the answer does not tell why a token failed.
    for (const char* tok : {"tok-revoked", "tok-off", "tok-unknown"}) {
      auto refused = call(r.method, target, tok, payload, type);
      EXPECT_EQ(refused.status, 401) << r.n << " " << r.method << " " << target << " with " << tok;
      EXPECT_EQ(refused.body, "Token non valido o scaduto") << r.n << " with " << tok;
    }
  }
  // The login answers without one (a refused login is its own answer, not the token check's).
  auto login = call("POST", "/api/auth", "", R"({"nick":"nessuno","password":"x"})", "application/json");
  // The status of a failed login is left open. What counts is that the answer comes from the login
  // handler, so the router's 405, the empty 404 of the static files and the text for a missing
  // token are ruled out.
  EXPECT_NE(login.status, 405);
  EXPECT_FALSE(static_404(login));
  EXPECT_NE(login.body, "Accesso non autorizzato");
}

// With a valid token each route reaches its handler: an id that is no number is the handler's
// 400, a body sent as text its 415, a GET without parameters its 200; the routes whose segment
// is not read take "abc".
TEST_F(RouteWalkTest, WithAValidTokenEachRouteReachesItsHandler) {
  for (const auto& r : kRoutes) {
    if (r.reads == kAuth) continue;
    const std::string method = r.method;
    const auto numeric = path_of(r.pattern, "1");
    // Adds the row to every failure inside the loop, since most checks below do not print which
    // route they were calling.
    SCOPED_TRACE(std::to_string(r.n) + " " + method + " " + r.pattern);
    // The routes that also read a body get an empty JSON object of the right type here, so the id
    // is the only thing the expected text can refer to. It also shows that the id is judged before
    // missing fields are.
    if (r.reads == kPath || r.reads == kPathBody) {
      auto bad = call(method, path_of(r.pattern, "abc"), token, r.reads == kPathBody ? "{}" : "",
                      r.reads == kPathBody ? "application/json" : "");
      EXPECT_EQ(bad.status, 400);
      EXPECT_TRUE(bad.body.starts_with("Invalid URL: ")) << bad.body;
    }
    // Two bodies, two stages: {} is valid JSON but sent as text, so the type is refused before the
    // content is looked at; then broken JSON with the right type fails in the parser. Routes that
    // ignore their segment get abc, which must not cause a refusal of its own.
    if (r.reads == kBody || r.reads == kPathBody || r.reads == kSegmentBody) {
      const auto target = r.reads == kSegmentBody ? path_of(r.pattern, "abc") : numeric;
      auto text = call(method, target, token, "{}", "text/plain");
      EXPECT_EQ(text.status, 415) << text.body;
      EXPECT_TRUE(text.body.starts_with("Expected request with `Content-Type: application/json`")) << text.body;
      auto malformed = call(method, target, token, "{not json", "application/json");
      EXPECT_EQ(malformed.status, 400) << malformed.body;
      EXPECT_TRUE(malformed.body.starts_with("Failed to parse the request body as JSON")) << malformed.body;
    }
    // These patterns have no parameters, so the target is the pattern itself. A list with nothing
    // to show still has to answer 200.
    if (r.reads == kNone) {
      auto ok = call(method, numeric, token);
      EXPECT_EQ(ok.status, 200) << ok.body;
    }
    // Here the query is missing, the id may have no row, or the upload has no content, so the
    // outcome depends on the route. A 404 is accepted as long as it has a text, which tells it
    // from the empty one of the static files.
    if (r.reads == kQuery || r.reads == kPath || r.reads == kUpload) {
      // Whatever the handler makes of it, the answer is its own.
      auto answer = call(method, numeric, token);
      EXPECT_NE(answer.status, 401) << answer.body;
      EXPECT_NE(answer.status, 405);
      EXPECT_FALSE(static_404(answer));
    }
  }
}

// HEAD on every GET pattern answers as GET without a body; a method a pattern lacks is 405 with
// the pattern's own methods in the order they were registered, HEAD after GET; paths under /api with no route are the
// static files'.
TEST_F(RouteWalkTest, HeadMethodsNotAllowedAndUnknownPaths) {
  // Groups the methods by pattern. The map sorts the patterns, but each list keeps the order of
  // the table, and the Allow header is checked against that order.
  std::map<std::string, std::vector<std::string>> methods;
  for (const auto& r : kRoutes) methods[r.pattern].push_back(r.method);
  for (const auto& r : kRoutes) {
    if (r.method != std::string("GET")) continue;
    const auto target = path_of(r.pattern, "1");
    auto get = call("GET", target, token);
    // The same target is asked twice, with the id 1 whether or not such a row exists. HEAD
    // therefore has to repeat refusals such as a 404 as well, still without a body.
    auto head = call("HEAD", target, token);
    EXPECT_EQ(head.status, get.status) << target;
    EXPECT_TRUE(head.body.empty()) << target;
  }
  // No route uses PATCH, so every pattern gets at least one method it lacks. HEAD is not in the
  // list because patterns with GET answer it.
  const std::vector<std::string> order = {"GET", "POST", "PUT", "DELETE", "PATCH"};
  for (const auto& [pattern, list] : methods) {
    std::string allow;  // in registration order
    // Builds the expected Allow value, with commas and no spaces. For /api/deliveries the table
    // has POST, PUT and GET in that order, which gives POST,PUT,GET,HEAD. Moving rows in the table
    // or registrations in the code changes the result.
    for (const auto& m : list) {
      allow += (allow.empty() ? "" : ",") + m;
      if (m == "GET") allow += ",HEAD";
    }
    for (const auto& m : order) {
      // Methods that the pattern does serve are skipped, as they would reach a handler. The login
      // pattern is walked here too: all but POST must answer 405.
      if (std::find(list.begin(), list.end(), m) != list.end()) continue;
      auto r = call(m, path_of(pattern, "1"), token);
      EXPECT_EQ(r.status, 405) << m << " " << pattern;
      EXPECT_EQ(r.header("allow"), allow) << m << " " << pattern;
    }
  }
  // Sent without a token and still answered with 404, not 401, because the token is asked for only
  // where a route matches. The paths are an unknown name, a trailing slash that counts neither as
  // /api/sales nor as an empty id, and one segment too many.
  for (const char* path : {"/api/no-such-route", "/api/sales/", "/api/recalls/1/customers/x"}) {
    auto r = call("GET", path, "");
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_TRUE(r.body.empty()) << path;
  }
}
