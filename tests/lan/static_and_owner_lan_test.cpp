// Over real HTTPS on loopback: what a LAN client must not reach through the static files (a
// link out of the folder, a redirect to another host) and the owner company, which a worker's
// token may read but not overwrite or delete.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

// Starts a server for each test and examines two separate matters through it. The static-file
// tests put files and links into the served folder while the server is running and look at status,
// headers and body, with no token. The company tests seed users, tokens and companies by SQL, send
// the same kind of request with the owner's and the worker's token, and then read the table to see
// what was really written.
struct StaticAndOwnerLanTest : ::testing::Test {
  LanEnv env;
  // The server is already running when a test writes its files and rows, so both must take effect
  // without a restart. A failed start is a fatal failure here, and gtest then skips the test body.
  void SetUp() override {
    auto r = env.start();
    ASSERT_TRUE(r) << r.error();
  }
  void exec(const std::string& sql) { env.exec(sql); }
  std::string text(const std::string& sql) { return env.text(sql); }
};

}  // namespace

// In a Location header, a value starting with `//` names a host: `//app/` would send the browser
// to a machine called app. The leading slashes must therefore shrink to one in the redirect, while
// the query is kept: `///app?x=1` goes to `/app/?x=1`.
TEST_F(StaticAndOwnerLanTest, FolderRedirectStaysOnThisHost) {
  env.write_static("app/index.html", "<p>app</p>");
  const std::pair<std::string, std::string> cases[] = {
      {"/app", "/app/"},
      {"//app", "/app/"},
      {"///app?x=1", "/app/?x=1"},
      {"//app//", ""},  // a folder with its "/": served, no redirect
  };
  for (const auto& [target, location] : cases) {
    auto r = https(env.port, "GET", target);
    // An empty location in the table stands for an answer without a redirect.
    if (location.empty()) {
      EXPECT_EQ(r.status, 200) << target;
      continue;
    }
    EXPECT_EQ(r.status, 307) << target;
    EXPECT_EQ(r.header("location"), location) << target;
  }
}

TEST_F(StaticAndOwnerLanTest, LinksOutOfTheStaticFolderAreNotServed) {
  namespace fs = std::filesystem;
  test::TempDir outside;
  // The targets really exist and can be read, so a 404 below comes from the link leaving the
  // folder and not from a link to nothing.
  std::ofstream(outside.path() / "secret.txt") << "segreto";
  fs::create_directories(outside.path() / "dir");
  std::ofstream(outside.path() / "dir" / "index.html") << "fuori";
  env.write_static("real.txt", "dentro");
  env.write_static("sub/index.html", "sub");
  fs::create_symlink(outside.path() / "secret.txt", env.static_dir() / "secret.txt");
  fs::create_symlink("/etc/passwd", env.static_dir() / "passwd");
  fs::create_symlink(outside.path() / "dir", env.static_dir() / "dir");
  // Here the folder `sub` is real and only the file in it is a link, so checking the folder part
  // of the path would not be enough.
  fs::create_symlink(outside.path() / "dir" / "index.html", env.static_dir() / "sub" / "linked.html");
  fs::create_symlink("real.txt", env.static_dir() / "alias.txt");  // inside the folder: served
  // A relative link to a folder inside the static folder; it is followed like `alias.txt`.
  fs::create_symlink("sub", env.static_dir() / "sub2");

  // `/dir` without the final slash must be a 404 as well: a redirect to `/dir/` would already tell
  // that the folder is there.
  for (std::string t : {"/secret.txt", "/passwd", "/dir/", "/dir/index.html", "/dir", "/sub/linked.html"}) {
    auto r = https(env.port, "GET", t);
    EXPECT_EQ(r.status, 404) << t;
    EXPECT_EQ(r.body, "") << t;
  }
  auto alias = https(env.port, "GET", "/alias.txt");
  EXPECT_EQ(alias.status, 200);
  EXPECT_EQ(alias.body, "dentro");
  EXPECT_EQ(alias.header("content-type"), "text/plain");
  EXPECT_EQ(https(env.port, "GET", "/sub2/").body, "sub");
}

// A file carries its entity tag and modification time; a request whose If-None-Match names the
// file's tag is answered 304, one whose If-Match names another 412, as HTTP orders the fields.
TEST_F(StaticAndOwnerLanTest, ConditionalRequestsOnStaticFiles) {
  // The second file exists only to supply a well-formed tag that belongs to something else.
  env.write_static("menu.txt", "pasta e fagioli");
  env.write_static("other.txt", "minestrone");
  auto plain = https(env.port, "GET", "/menu.txt");
  ASSERT_EQ(plain.status, 200);
  const std::string etag = plain.header("etag");
  const std::string modified = plain.header("last-modified");
  // The tag must be a strong one, with at least one character between the quotes and no `W/` in
  // front; the cases below add that prefix themselves.
  ASSERT_EQ(etag.size() > 2 && etag.front() == '"' && etag.back() == '"', true) << etag;
  ASSERT_FALSE(modified.empty());
  const std::string other = https(env.port, "GET", "/other.txt").header("etag");
  ASSERT_NE(other, etag);

  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const std::string past = "Sat, 01 Jan 2000 00:00:00 GMT";
  // The tag fields outrank the date fields. `If-Unmodified-Since` with a past date gives 412 by
  // itself, but 200 beside an `If-Match` that holds; `If-Modified-Since` with the file's own time
  // gives 304 by itself, but 200 beside an `If-None-Match` that names another tag. `If-Match` is
  // judged before `If-None-Match`, so a failed one gives 412 even where the other would give 304.
  const std::vector<Case> cases = {
      {{{"If-None-Match", etag}}, 304},
      {{{"If-None-Match", "*"}}, 304},
      {{{"If-None-Match", "W/" + etag}}, 304},  // weak comparison
      {{{"If-None-Match", other + ", " + etag}}, 304},
      {{{"If-None-Match", other}}, 200},
      {{{"If-None-Match", other}, {"If-Modified-Since", modified}}, 200},  // the tag decides
      {{{"If-Match", "\"nope\""}}, 412},
      {{{"If-Match", "W/" + etag}}, 412},  // strong comparison
      {{{"If-Match", etag}}, 200},
      {{{"If-Match", "*"}}, 200},
      {{{"If-Match", other + "," + etag}}, 200},
      {{{"If-Match", etag}, {"If-Unmodified-Since", past}}, 200},  // the tag decides
      {{{"If-Match", "\"nope\""}, {"If-None-Match", etag}}, 412},  // If-Match first
      {{{"If-Match", etag}, {"If-None-Match", etag}}, 304},
      {{{"If-Unmodified-Since", past}}, 412},
      {{{"If-Modified-Since", modified}}, 304},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.headers) trace += k + ": " + v + "; ";
    // Adds the case's headers to any failure message in this round of the loop, since the cases
    // differ in nothing else that would show.
    SCOPED_TRACE(trace);
    auto r = https(env.port, "GET", "/menu.txt", c.headers);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r.body, "pasta e fagioli");
    }
    // A 304 must carry the tag and the time like a 200, so that a client can refresh what it has
    // stored; nothing is asked of a 412 here.
    if (c.status != 412) {
      EXPECT_EQ(r.header("etag"), etag);
      EXPECT_EQ(r.header("last-modified"), modified);
    }
    if (c.status != 200) {
      EXPECT_EQ(r.body, "");
    }
  }
  // HEAD is answered the same way.
  HttpsClient c(env.port);
  auto head = c.request("HEAD", "/menu.txt", {{"If-None-Match", etag}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 304);
  // A range under If-Range applies only while the tag is the file's.
  auto ranged = https(env.port, "GET", "/menu.txt", {{"Range", "bytes=0-4"}, {"If-Range", etag}});
  // Both ends of a byte range are included, so 0-4 is five bytes: "pasta".
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, "pasta");
  // With a tag that is not the file's, the range is dropped and the whole file is sent, so a
  // client cannot join parts of two versions.
  auto whole = https(env.port, "GET", "/menu.txt", {{"Range", "bytes=0-4"}, {"If-Range", other}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "pasta e fagioli");
  // A changed file has another tag: the old one no longer matches.
  env.write_static("menu.txt", "pasta e ceci, oggi");
  // The new text also differs in length, 18 bytes against 15, so the two versions differ in more
  // than their modification time.
  auto changed = https(env.port, "GET", "/menu.txt", {{"If-None-Match", etag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.header("etag"), etag);
  EXPECT_EQ(https(env.port, "GET", "/menu.txt", {{"If-Match", etag}}).status, 412);
}

TEST_F(StaticAndOwnerLanTest, WorkerTokenCannotOverwriteOrDeleteTheOwnerCompany) {
  // This user must be the first one inserted, because the owner's token below is tied to user id
  // 1.
  exec(
      "INSERT INTO users (nick_name, password_hash, first_name, last_name, role) VALUES ('capo', 'x', 'A', 'B', "
      "'owner')");
  const std::string owner_token = env.add_token(1, "owner-token");
  const std::string worker_token = env.add_token(env.add_user("banco"), "worker-token");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'La Bottega')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
  // This setting makes company 1 the owner company, the one `/api/owner-company` answers with.
  exec("INSERT INTO configurations (key, value) VALUES ('company_id', '1')");

  auto send = [&](const std::string& token, const std::string& method, const std::string& target,
                  const std::string& body) {
    auto h = bearer(token);
    h.emplace_back("Content-Type", "application/json");
    return https(env.port, method, target, h, body);
  };
  // The refusal comes from the service as a validation error, so its status is 500 and not 403.
  const std::string refused = "Validation error: Solo il titolare può salvare i dati aziendali";
  auto put = send(worker_token, "PUT", "/api/companies/1", R"({"company_type": "internal", "legal_name": "Rubata"})");
  EXPECT_EQ(put.status, 500);
  EXPECT_EQ(put.body, refused);
  auto del = https(env.port, "DELETE", "/api/companies/1", bearer(worker_token));
  EXPECT_EQ(del.status, 500);
  EXPECT_EQ(del.body, refused);
  // The name is read from the table because a refusal in the answer would not prove that nothing
  // was written before it.
  EXPECT_EQ(text("SELECT legal_name FROM companies WHERE id = 1"), "La Bottega");
  auto owner = https(env.port, "GET", "/api/owner-company", bearer(worker_token));
  EXPECT_EQ(nlohmann::json::parse(owner.body)["legal_name"], "La Bottega") << "reading stays open";

  // Other companies stay open to the worker; the owner's token writes the owner company.
  EXPECT_EQ(
      send(worker_token, "PUT", "/api/companies/2", R"({"company_type": "supplier", "legal_name": "Mulino 2"})").status,
      200);
  // Company 2 is neither internal nor the configured one, so the worker may change it and delete
  // it.
  EXPECT_EQ(https(env.port, "DELETE", "/api/companies/2", bearer(worker_token)).status, 200);
  // The same request that the worker was refused, apart from the new name, now goes through, so it
  // is the token that decides.
  auto mine =
      send(owner_token, "PUT", "/api/companies/1", R"({"company_type": "internal", "legal_name": "Bottega Nuova"})");
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(mine.body, "Dati salvati correttamente");
  EXPECT_EQ(text("SELECT legal_name FROM companies WHERE id = 1"), "Bottega Nuova");
}

// No `company_id` is configured in this test, so the refusals here rest on the company's type
// alone.
TEST_F(StaticAndOwnerLanTest, OnlyTheOwnersTokenMakesACompanyInternalOrChangesAnInternalOne) {
  exec(
      "INSERT INTO users (nick_name, password_hash, first_name, last_name, role) VALUES ('capo', 'x', 'A', 'B', "
      "'owner')");
  const std::string owner_token = env.add_token(1, "owner-token");
  const std::string worker_token = env.add_token(env.add_user("banco"), "worker-token");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Roma')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Seconda Sede')");
  auto send = [&](const std::string& token, const std::string& method, const std::string& target,
                  const std::string& body) {
    auto h = bearer(token);
    h.emplace_back("Content-Type", "application/json");
    return https(env.port, method, target, h, body);
  };
  const std::string refused = "Validation error: Solo il titolare può salvare i dati aziendali";
  struct Case {
    std::string method, target, body;
  };
  // The cases cover both sides of a change: a new internal company, a customer turned internal, an
  // internal one turned customer, and an internal one that keeps its type and only changes its
  // name. Looking at the new type alone would miss the third, at the stored type alone the first
  // two.
  const std::vector<Case> cases = {
      {"POST", "/api/companies", R"({"company_type": "internal", "legal_name": "Sede Falsa"})"},
      {"PUT", "/api/companies/1", R"({"company_type": "internal", "legal_name": "Bar Roma"})"},
      {"PUT", "/api/companies/2", R"({"company_type": "customer", "legal_name": "Seconda Sede"})"},
      {"PUT", "/api/companies/2", R"({"company_type": "internal", "legal_name": "Rinominata"})"},
  };
  for (const auto& c : cases) {
    auto r = send(worker_token, c.method, c.target, c.body);
    EXPECT_EQ(r.status, 500) << c.method << " " << c.target << " " << c.body;
    EXPECT_EQ(r.body, refused) << c.method << " " << c.target << " " << c.body;
  }
  // One string shows at once that no row was added and that both types and names are as they were.
  EXPECT_EQ(text("SELECT group_concat(company_type || ':' || legal_name, ',') FROM companies"),
            "customer:Bar Roma,internal:Seconda Sede");

  // Other types stay open to the worker; the owner's token does all of the above.
  EXPECT_EQ(
      send(worker_token, "POST", "/api/companies", R"({"company_type": "customer", "legal_name": "Pizzeria"})").status,
      200);
  // From customer to supplier: neither the old nor the new type is internal, so the worker may do
  // it.
  EXPECT_EQ(
      send(worker_token, "PUT", "/api/companies/1", R"({"company_type": "supplier", "legal_name": "Bar Roma"})").status,
      200);
  // The order of the cases counts now that they succeed: company 2 is made a customer by the third
  // and internal again by the fourth.
  for (const auto& c : cases) {
    auto r = send(owner_token, c.method, c.target, c.body);
    EXPECT_EQ(r.status, 200) << c.method << " " << c.target << " " << r.body;
  }
  // The three are Sede Falsa, Bar Roma and company 2, by now named Rinominata; the worker's
  // Pizzeria stays a customer. The cast is there because `text` hands back a string.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM companies WHERE company_type = 'internal'"), "3");
}
