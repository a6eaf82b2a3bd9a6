// The LAN API over real HTTPS on loopback: authentication answers, the router's 405 and HEAD,
// the request readers' rejections, and the static files; the route table's refusal of a route
// registered twice.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/lan_fixture.h"
#include "web/http.h"
#include "web/router.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

// Drives a started LAN server through HTTPS requests and compares status, headers and body with
// the exact texts expected. SetUp stores a user and a token before it starts the server, and the
// tests attach that token with `bearer` or write it into raw request bytes. Where it matters that
// several messages share a connection, or how it ends, a test holds an HttpsClient; elsewhere it
// calls `https` with the port. The route table tests at the end need no running server, and the
// one that adds to the table does so in a child process.
struct ApiTest : ::testing::Test {
  LanEnv env;
  std::string token;
  void SetUp() override {
    // Must stay the first user added: AuthRouteReadsItsJsonBodyStrictly expects it to have id 1
    // and the name Mario Rossi.
    auto uid = env.add_user("mrossi");
    token = env.add_token(uid, "valid-token-123");
    // A fatal failure in SetUp makes googletest skip the test body, so a server that did not start
    // is reported here and not as a series of failed requests.
    auto r = env.start();
    ASSERT_TRUE(r) << r.error();
  }
};

}  // namespace

// The scheme is matched with its capital letter, so `bearer` counts as no token at all and gets
// the first text. Unknown, empty, revoked and expired tokens share the second text, so the reply
// does not tell them apart.
TEST_F(ApiTest, BearerTokenAnswersOnProtectedRoutes) {
  // The revoked and the expired token belong to a second user; the token of SetUp stays good for
  // the request that must succeed at the end.
  auto uid = env.add_user("ospite", "Anna", "Bianchi");
  env.add_token(uid, "revoked", std::nullopt, 0);
  env.add_token(uid, "expired", std::string("2000-01-01 00:00:00"));
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
  };
  std::vector<Case> cases = {
      {{}, 401, "Accesso non autorizzato"},
      {{{"Authorization", ""}}, 401, "Accesso non autorizzato"},
      {{{"Authorization", "Basic abc"}}, 401, "Accesso non autorizzato"},
      {{{"Authorization", "bearer valid-token-123"}}, 401, "Accesso non autorizzato"},
      {bearer("wrong"), 401, "Token non valido o scaduto"},
      {bearer(""), 401, "Token non valido o scaduto"},
      {bearer("revoked"), 401, "Token non valido o scaduto"},
      {bearer("expired"), 401, "Token non valido o scaduto"},
  };
  for (const auto& c : cases) {
    auto r = https(env.port, "GET", "/api/users", c.headers);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  }
  auto ok = https(env.port, "GET", "/api/users", bearer(token));
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.header("content-type"), "application/json");
  auto users = nlohmann::json::parse(ok.body);
  // The user of SetUp and the one added above. It is an ASSERT because the next lines index into
  // the array.
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0]["nick_name"], "ospite");  // by last name: Bianchi before Rossi
  EXPECT_FALSE(users[0].contains("password_hash"));
}

// Each kind of failure has its own status: 415 for a wrong or absent content type, 400 for text
// that is not JSON, 422 for JSON of the wrong shape, 401 for a token not accepted. A repeated key
// is a wrong shape even when its last value is the valid token, so neither value silently wins. No
// Authorization header is sent: this route takes the token from the body.
TEST_F(ApiTest, AuthRouteReadsItsJsonBodyStrictly) {
  struct Case {
    std::string content_type;
    std::string body;
    int status;
    // Only the start of the body is compared, which leaves room for detail after the fixed text;
    // `{` tells the JSON answer from an error text.
    std::string prefix;
  };
  std::vector<Case> cases = {
      {kJson, R"({"token":"valid-token-123"})", 200, "{"},
      {kJson, R"({"token":"nope"})", 401, "Token non valido"},
      {"text/plain", R"({"token":"valid-token-123"})", 415, "Expected request with `Content-Type: application/json`"},
      {"", R"({"token":"valid-token-123"})", 415, "Expected request with `Content-Type: application/json`"},
      {kJson, R"({"token":)", 400, "Failed to parse the request body as JSON"},
      {kJson, "not json", 400, "Failed to parse the request body as JSON"},
      {kJson, R"({"other":1})", 422, "Failed to deserialize the JSON body into the target type"},
      {kJson, R"({"token":5})", 422, "Failed to deserialize the JSON body into the target type"},
      {kJson, R"({"token":"a","token":"valid-token-123"})", 422,
       "Failed to deserialize the JSON body into the target type"},
      {"application/json; charset=utf-8", R"({"token":"valid-token-123"})", 200, "{"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> h;
    // An empty string in the table means that the header is left out, not sent with an empty
    // value.
    if (!c.content_type.empty()) h.emplace_back("Content-Type", c.content_type);
    auto r = https(env.port, "POST", "/api/auth", h, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body.substr(0, c.prefix.size()), c.prefix) << c.body << " -> " << r.body;
  }
  auto ok = https(env.port, "POST", "/api/auth", {{"Content-Type", kJson}}, R"({"token":"valid-token-123"})");
  // Both sides are parsed, so key order and spacing do not count, while an additional key would
  // fail the comparison.
  EXPECT_EQ(nlohmann::json::parse(ok.body),
            nlohmann::json::parse(R"({"user_id":1,"user_name":"Mario Rossi","role":"admin"})"));
}

TEST_F(ApiTest, BodyLimitAnswers413OnlyAfterTheToken) {
  // 3,000,000 letters are past the limit of 2 MiB (2,097,152 bytes) on their own. The JSON is well
  // formed, so in the request with a token the size is the only ground for refusal.
  std::string big = R"({"name":")" + std::string(3'000'000, 'x') + R"(","quantity":1})";
  // No token: 401, the body is never looked at.
  auto r = https(env.port, "POST", "/api/test/items", {{"Content-Type", kJson}}, big);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, "Accesso non autorizzato");
  auto h = bearer(token);
  h.emplace_back("Content-Type", kJson);
  r = https(env.port, "POST", "/api/test/items", h, big);
  EXPECT_EQ(r.status, 413);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(r.body.rfind("Failed to buffer the request body", 0), 0u) << r.body;
  // Just under the limit is read whole (the bulk in a key the payload skips: a name is capped).
  std::string fits = R"({"name":"y","quantity":2,"pad":")" + std::string(2 * 1024 * 1024 - 40, 'y') + R"("})";
  // The padding is 40 bytes short of the limit and the JSON around it takes 34, which gives
  // 2,097,146 bytes, 6 below the limit. The check guards this margin if the text around the
  // padding is changed.
  ASSERT_LE(fits.size(), 2u * 1024 * 1024);
  r = https(env.port, "POST", "/api/test/items", h, fits);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  // The handler reports how many bytes it received, which shows that the body was not cut short.
  EXPECT_EQ(nlohmann::json::parse(r.body)["bytes"], fits.size());
  // A chunked body over the limit is refused the same way.
  HttpsClient c(env.port);
  // A chunked request announces no total length, so the server can find the excess only by
  // counting while it reads.
  std::string req = "POST /api/test/items HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each chunk is 0x100000 bytes, 1 MiB, so the third takes the body past 2 MiB. The closing zero
  // chunk is left out: the 413 has to come without waiting for the end of the body.
  for (int i = 0; i < 3; ++i) req += "100000\r\n" + std::string(0x100000, 'z') + "\r\n";
  // The result is not checked, since the server may answer and close before everything is written.
  c.send(req);
  auto cr = c.read();
  ASSERT_TRUE(cr);
  EXPECT_EQ(cr->status, 413);
}

TEST_F(ApiTest, ChunkedAndExpectContinueBodiesAreRead) {
  HttpsClient c(env.port);
  std::string body = R"({"name":"pane","quantity":3})";
  // The first chunk is `{"nam`, which cuts a key in two; the other 23 of the 28 bytes follow under
  // the size line `17;ext=1`, whose extension must be skipped. The zero chunk ends the body, so
  // the same connection can carry the next request.
  std::string req = "POST /api/test/items HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + "5\r\n" +
                    body.substr(0, 5) + "\r\n" + fmt::format("{:x}", body.size() - 5) + ";ext=1\r\n" + body.substr(5) +
                    "\r\n0\r\n\r\n";
  ASSERT_TRUE(c.send(req));
  auto r = c.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(nlohmann::json::parse(r->body)["name"], "pane");
  // Expect: 100-continue gets the interim answer before the body is sent.
  ASSERT_TRUE(c.send("POST /api/test/items HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                     "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n"));
  // The client sends the body without waiting for the interim answer; the read that follows has to
  // give the final 200.
  ASSERT_TRUE(c.send(body));
  r = c.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ApiTest, PathAndQueryReaders) {
  auto h = bearer(token);
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  // Ids are signed 64-bit numbers: -7 is accepted, while twenty nines exceed 9223372036854775807
  // and are refused instead of wrapping. In the query `+` means a space, an absent `label` shows
  // as `-`, and a repeated `n` is an error, not a choice between 1 and 2.
  std::vector<Case> cases = {
      {"GET", "/api/test/items/42", 200, R"({"id":42})"},
      {"GET", "/api/test/items/-7", 200, R"({"id":-7})"},
      {"DELETE", "/api/test/items/abc", 400, "Invalid URL: Cannot parse `abc` to a `i64`"},
      {"GET", "/api/test/items/99999999999999999999", 400,
       "Invalid URL: Cannot parse `99999999999999999999` to a `i64`"},
      {"GET", "/api/test/query?n=5&label=a+b", 200, "5:a b"},
      {"GET", "/api/test/query?n=5", 200, "5:-"},
      {"GET", "/api/test/query?label=x", 400, "Failed to deserialize query string: missing field `n`"},
      {"GET", "/api/test/query?n=x", 400, "Failed to deserialize query string: invalid digit found in string"},
      {"GET", "/api/test/query?n=1&n=2", 400, "Failed to deserialize query string: duplicate field `n`"},
  };
  for (const auto& c : cases) {
    auto r = https(env.port, c.method, c.target, h);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
  // Without a token the path is never examined.
  auto r = https(env.port, "DELETE", "/api/test/items/abc");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, "Accesso non autorizzato");
  // A JSON body that does not fit the type.
  auto hj = h;
  hj.emplace_back("Content-Type", kJson);
  r = https(env.port, "PUT", "/api/test/items/3", hj, R"({"name":"x"})");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body, "Failed to deserialize the JSON body into the target type: missing field `quantity`");
  // An array is accepted in place of an object: the values are given by position, without keys.
  r = https(env.port, "PUT", "/api/test/items/3", hj, R"(["x", 4, null])");
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(ApiTest, RouterMatchesExactlyAnswers405AndServesHead) {
  auto h = bearer(token);
  // A literal wins over a parameter in the same position.
  auto r = https(env.port, "POST", "/api/test/items/special", h);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "special");
  r = https(env.port, "GET", "/api/test/items/special", h);  // the literal pattern has POST only
  // Once the literal pattern matches the path it decides alone. The GET of the parameter pattern
  // is not tried, or the answer would be a 400 for an id that is no number.
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.header("allow"), "POST");
  EXPECT_EQ(r.body, "");
  struct Case {
    std::string method, target, allow;
  };
  std::vector<Case> cases = {
      {"PATCH", "/api/test/items/5", "GET,HEAD,PUT,DELETE"},
      {"OPTIONS", "/api/test/items", "POST,GET,HEAD"},
      {"POST", "/api/users", "GET,HEAD"},
      {"GET", "/api/auth", "POST"},
      {"HEAD", "/api/auth", "POST"},
      {"POST", "/api/no-such-route", "GET,HEAD"},  // the static files' own 405
      {"PUT", "/", "GET,HEAD"},
  };
  for (const auto& c : cases) {
    // No token is sent: a method the route does not have is refused before authentication,
    // otherwise the protected routes would answer 401 here.
    r = https(env.port, c.method, c.target);
    EXPECT_EQ(r.status, 405) << c.method << " " << c.target;
    // The whole string is compared, so the order of the methods counts too; HEAD is listed
    // wherever GET is.
    EXPECT_EQ(r.header("allow"), c.allow) << c.method << " " << c.target;
    // OPTIONS is not answered as a cross-origin preflight either; without this header browsers
    // keep the answer from pages of other origins.
    EXPECT_FALSE(r.has_header("access-control-allow-origin"));
  }
  // HEAD runs the GET handler and leaves the body out.
  auto get = https(env.port, "GET", "/api/users", h);
  HttpsClient c(env.port);
  // HEAD and the GET after it share a connection on purpose. Content-Length announces a body that
  // is not sent; if its bytes came anyway, they would be taken for the start of the next answer.
  auto head = c.request("HEAD", "/api/users", h);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-length"), std::to_string(get.body.size()));
  EXPECT_EQ(head->body, "");
  auto again = c.request("GET", "/api/users", h);  // the connection is still in step
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, get.body);
  // No route: the static files answer, without a token, with 404 (not 401).
  for (std::string t : {"/api/no-such-route", "/api/users/", "/API/users"}) {
    r = https(env.port, "GET", t);
    EXPECT_EQ(r.status, 404) << t;
    EXPECT_EQ(r.body, "") << t;
  }
}

TEST_F(ApiTest, MultipartBodies) {
  auto h = bearer(token);
  // The file's content is 16 bytes: 8 of `%PDF-1.4`, 2 of the line break and 6 of `binary`. The
  // line break before the closing delimiter belongs to the delimiter; counting it would give 18.
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nciao\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"doc.pdf\"\r\nContent-Type: "
      "application/pdf\r\n\r\n"
      "%PDF-1.4\r\nbinary\r\n--XyZ--\r\n";
  auto hm = h;
  hm.emplace_back("Content-Type", "multipart/form-data; boundary=XyZ");
  auto r = https(env.port, "POST", "/api/test/upload", hm, body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "doc.pdf:16:application/pdf");
  auto hb = h;
  // The header lacks the boundary parameter. The body is well formed, but its delimiter is not
  // guessed from it.
  hb.emplace_back("Content-Type", "multipart/form-data");
  r = https(env.port, "POST", "/api/test/upload", hb, body);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Invalid `boundary` for `multipart/form-data` request");
  // The opening delimiter is right, but what follows is no part header and no closing delimiter
  // ever comes.
  r = https(env.port, "POST", "/api/test/upload", hm, "--XyZ\r\ngarbage");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Error parsing `multipart/form-data` request");
}

TEST_F(ApiTest, StaticFiles) {
  // The server is already running when these files are written, so it has to find them on disk at
  // the time of the request.
  env.write_static("index.html", "<h1>LAN</h1>");
  env.write_static("app/index.html", "<p>app</p>");
  env.write_static("app/main.js", "console.log(1)");
  env.write_static("data.bin", "0123456789");
  // This file has to exist outside the served folder: without it the 404s for the dotted paths
  // below would prove nothing.
  std::ofstream(env.resources.path() / "web" / "secret.txt") << "outside";

  auto r = https(env.port, "GET", "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<h1>LAN</h1>");
  EXPECT_EQ(r.header("content-type"), "text/html");
  // A folder asked for without its final slash is redirected, with the query kept. Relative links
  // in its index page then resolve under `/app/` and not under the root.
  r = https(env.port, "GET", "/app?x=1");
  EXPECT_EQ(r.status, 307);
  EXPECT_EQ(r.header("location"), "/app/?x=1");
  r = https(env.port, "GET", "/app/");
  EXPECT_EQ(r.body, "<p>app</p>");
  r = https(env.port, "GET", "/app/main.js");
  EXPECT_EQ(r.header("content-type"), "text/javascript");
  r = https(env.port, "GET", "/data.bin");
  EXPECT_EQ(r.header("content-type"), "application/octet-stream");
  EXPECT_EQ(r.header("accept-ranges"), "bytes");

  // Ranges.
  r = https(env.port, "GET", "/data.bin", {{"Range", "bytes=2-5"}});
  // Positions start at 0 and both ends are included, so 2-5 is four of the ten bytes.
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, "2345");
  EXPECT_EQ(r.header("content-range"), "bytes 2-5/10");
  // A range without a start counts from the end: the last three bytes, 7 to 9.
  r = https(env.port, "GET", "/data.bin", {{"Range", "bytes=-3"}});
  EXPECT_EQ(r.body, "789");
  // Byte 20 lies past the end of a ten-byte file. The answer names the real size so that the
  // client can ask again.
  r = https(env.port, "GET", "/data.bin", {{"Range", "bytes=20-"}});
  EXPECT_EQ(r.status, 416);
  EXPECT_EQ(r.header("content-range"), "bytes */10");

  // Conditional requests.
  auto lm = https(env.port, "GET", "/data.bin").header("last-modified");
  ASSERT_FALSE(lm.empty());
  // HTTP dates hold whole seconds. The server's own value sent back has to count as unchanged even
  // if the file's time has a fraction of a second.
  r = https(env.port, "GET", "/data.bin", {{"If-Modified-Since", lm}});
  EXPECT_EQ(r.status, 304);
  EXPECT_EQ(r.body, "");
  r = https(env.port, "GET", "/data.bin", {{"If-Unmodified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}});
  EXPECT_EQ(r.status, 412);

  // Nothing outside the folder, however the path is spelled.
  for (std::string t : {"/../secret.txt", "/app/../../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                        "/app/%2e%2e%2f%2e%2e%2fsecret.txt", "/missing.html", "/data.bin/"}) {
    // `%2e` is a dot and `%2f` a slash, so decoding must not open a way out of the folder. These
    // paths get the same empty 404 as a missing file, which does not reveal that something exists
    // there. `/data.bin/` treats a file as a folder.
    r = https(env.port, "GET", t);
    EXPECT_EQ(r.status, 404) << t;
    EXPECT_EQ(r.body, "") << t;
  }
  // The folder is still there without its index page: the answer is 404, not a listing.
  std::filesystem::remove(env.static_dir() / "index.html");
  r = https(env.port, "GET", "/");
  EXPECT_EQ(r.status, 404);
}

TEST_F(ApiTest, LargeStaticFileIsStreamedWhole) {
  std::string big(300'000, '\0');
  // The letters repeat every 26 bytes, which divides no power of two. Losing or repeating a block
  // of 65,536 bytes, for example, would shift the letters by 16 and show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  env.write_static("big.txt", big);
  auto r = https(env.port, "GET", "/big.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, big);
  // An open range runs to the end of the file: 230,000 bytes, starting in the middle of the
  // alphabet at `i`.
  r = https(env.port, "GET", "/big.txt", {{"Range", "bytes=70000-"}});
  EXPECT_EQ(r.body, big.substr(70000));
}

TEST_F(ApiTest, KeepAliveAndHttp10) {
  HttpsClient c(env.port);
  for (int i = 0; i < 5; ++i) {
    auto r = c.request("GET", "/api/users", bearer(token));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  // Two requests sent back to back are answered in order.
  ASSERT_TRUE(c.send("GET /api/test/items/1 HTTP/1.1\r\nAuthorization: Bearer " + token +
                     "\r\n\r\nGET /api/test/items/2 HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  // The two initialisers run from left to right, so `a` is the first answer to arrive. These
  // requests carry no Host header and are still served.
  auto a = c.read(), b = c.read();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, R"({"id":1})");
  EXPECT_EQ(b->body, R"({"id":2})");
  auto r = c.request("GET", "/api/users", {{"Authorization", "Bearer " + token}, {"Connection", "close"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("connection"), "close");
  // The header alone is not enough: the server has to close the connection itself, here within two
  // seconds.
  EXPECT_TRUE(c.closed_by_peer(std::chrono::seconds(2)));

  HttpsClient c10(env.port);
  // HTTP/1.0 does not keep connections open by default, so the server has to close this one
  // although the request does not ask for it.
  ASSERT_TRUE(c10.send("GET /api/test/items/9 HTTP/1.0\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  auto r10 = c10.read();
  ASSERT_TRUE(r10);
  EXPECT_EQ(r10->status, 200);
  EXPECT_TRUE(c10.closed_by_peer(std::chrono::seconds(2)));
}

TEST_F(ApiTest, MalformedRequestsEndOnlyTheirConnection) {
  struct Case {
    std::string bytes;
    int status;  // 0: closed without an answer
  };
  // The HTTP/2 preface is closed without a reply. Two different lengths leave the end of the body
  // undecided, and gzip without chunked does not mark it at all. The 70,000-byte header exceeds
  // what the server accepts as a request head.
  std::vector<Case> cases = {
      {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", 400},
      {"GET /\r\n\r\n", 400},
      {"GET / HTTP/3.0\r\n\r\n", 505},
      {"POST /api/auth HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcde", 400},
      {"POST /api/auth HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"GET / HTTP/1.1\r\nX: " + std::string(70'000, 'a') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    HttpsClient cl(env.port);
    ASSERT_TRUE(cl.connected());
    // The result is ignored because the server may close before the long header is fully written.
    cl.send(c.bytes);
    auto r = cl.read();
    if (c.status == 0) {
      EXPECT_FALSE(r) << c.bytes.substr(0, 30);
    } else {
      ASSERT_TRUE(r) << c.bytes.substr(0, 30);
      EXPECT_EQ(r->status, c.status) << c.bytes.substr(0, 30);
      // After a malformed request there is no telling where the next one would start, so the
      // connection cannot be used again.
      EXPECT_EQ(r->header("connection"), "close");
    }
    EXPECT_TRUE(cl.closed_by_peer(std::chrono::seconds(2)));
  }
  EXPECT_EQ(https(env.port, "GET", "/api/users", bearer(token)).status, 200);
}

TEST_F(ApiTest, TlsSettings) {
  // The certificate presented is the one on disk, and it verifies against itself.
  std::ifstream f(env.db.dir.path() / "data" / "lan_server" / "cert.pem");
  // The additional parentheses keep this from being read as a function declaration; `{}` is the
  // end-of-stream iterator.
  std::string pem((std::istreambuf_iterator<char>(f)), {});
  ClientOptions o;
  o.ca_pem = pem;
  HttpsClient verified(env.port, o);
  ASSERT_TRUE(verified.connected()) << verified.error();
  EXPECT_EQ(verified.peer_certificate_pem(), pem);
  // The client sets no upper limit here, so this is the version both sides prefer.
  EXPECT_EQ(verified.tls_version(), "TLSv1.3");

  ClientOptions tls12;
  tls12.max_tls_version = TLS1_2_VERSION;
  HttpsClient c12(env.port, tls12);
  ASSERT_TRUE(c12.connected()) << c12.error();
  EXPECT_EQ(c12.tls_version(), "TLSv1.2");

  ClientOptions tls11;
  tls11.max_tls_version = TLS1_1_VERSION;
  HttpsClient c11(env.port, tls11);
  EXPECT_FALSE(c11.connected());

  // TLS 1.2 only with AEAD suites: a client offering nothing but CBC ones is refused.
  struct Suites {
    std::string offered;
    bool accepted;
  };
  for (const auto& s : std::vector<Suites>{{"ECDHE-ECDSA-AES128-GCM-SHA256", true},
                                           {"ECDHE-ECDSA-AES256-GCM-SHA384", true},
                                           {"ECDHE-ECDSA-CHACHA20-POLY1305", true},
                                           {"ECDHE-ECDSA-AES128-SHA", false},
                                           {"ECDHE-ECDSA-AES256-SHA384", false},
                                           {"ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA", false}}) {
    ClientOptions o12;
    // The limit to TLS 1.2 is needed because this list does not govern TLS 1.3, where the
    // handshake would succeed whatever is offered. All the suites use ECDSA, so a refusal comes
    // from the cipher and not from the certificate's key type.
    o12.max_tls_version = TLS1_2_VERSION;
    o12.tls12_ciphers = s.offered;
    HttpsClient c(env.port, o12);
    EXPECT_EQ(c.connected(), s.accepted) << s.offered << ": " << c.error();
  }

  ClientOptions alpn;
  // The server selects none of the protocols offered, yet the handshake goes through and HTTP/1.1
  // is spoken as usual.
  alpn.alpn = {"h2", "http/1.1"};
  HttpsClient ca(env.port, alpn);
  ASSERT_TRUE(ca.connected());
  EXPECT_EQ(ca.negotiated_alpn(), "");
  auto r = ca.request("GET", "/api/users", bearer(token));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  // Plain HTTP gets no HTTP answer, and the server goes on.
  int fd = tcp_connect(env.port);
  ASSERT_GE(fd, 0);
  std::string plain = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::write(fd, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
  char buf[256];
  // With this timeout a server that stays silent ends the read with -1 after five seconds instead
  // of hanging the test.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t n = ::read(fd, buf, sizeof buf);
  // A close, a timeout, an error or a few bytes of a TLS alert all pass; only an HTTP/1.1 text
  // fails. Testing `n` first keeps a negative value out of the cast.
  EXPECT_TRUE(n <= 0 || std::string(buf, static_cast<size_t>(n)).find("HTTP/1.1") == std::string::npos);
  ::close(fd);
  EXPECT_EQ(https(env.port, "GET", "/api/users", bearer(token)).status, 200);
}

// The route table of the process took every registration.
TEST(RouteTable, EveryRegistrationWasTaken) { EXPECT_EQ(web::route_registration_errors(), std::vector<std::string>{}); }

// A method registered again on a route already taken is refused, whatever the parameters are
// called, and the server of such a process never builds its router. Run in a child process: the
// refusal stays in the table of the process that made it.
TEST(RouteTableDeathTest, ARouteRegisteredTwiceIsRefused) {
  // This style starts the test program anew for the child instead of continuing from a fork of a
  // process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto answer = [](const web::WebState&, const web::HttpRequest&, web::HttpResponse& res) { res.text(200, "x"); };
  // Each unexpected result leaves with its own code, 2 to 6, so a failure tells which step went
  // wrong. Success is code 101, with which build_router ends the process; reaching 6 would mean it
  // returned. The three refused patterns show that `{id}`, `:item` and an absent leading slash all
  // name the same route. In the parent, the PATCH registration would break the 405 case of
  // RouterMatchesExactlyAnswers405AndServesHead.
  EXPECT_EXIT(
      {
        // Another method on the same route, and the same method on another route, are taken.
        if (!web::register_route("PATCH", "/api/test/items/{item}", answer)) std::_Exit(2);
        if (!web::register_route("GET", "/api/test/items/{id}/more", answer)) std::_Exit(3);
        for (const char* pattern : {"/api/test/items/{id}", "/api/test/items/:item", "api/test/items/{x}"})
          if (web::register_route("GET", pattern, answer)) std::_Exit(4);
        const auto refused = web::route_registration_errors();
        for (const auto& e : refused) std::fprintf(stderr, "%s\n", e.c_str());
        if (refused.size() != 3) std::_Exit(5);
        (void)web::router::build_router(web::WebState{});
        std::_Exit(6);
      },
      ::testing::ExitedWithCode(101), "route `GET /api/test/items/:item` registered twice");
}
