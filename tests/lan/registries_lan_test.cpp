// The registry routes of the LAN API over real HTTPS on loopback: a happy path and the
// refusals of each route group.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Seeds no rows, so each test inserts what it needs. The locales folder is created here because
// std::ofstream does not create missing folders, and the translation test writes its files there.
struct RegistriesLanTest : TokenLanTest {
  RegistriesLanTest() : TokenLanTest("registries-token") {}
  void prepare() override { std::filesystem::create_directories(env.resources.path() / "locales"); }
};

// The calls with input use an empty filter, broken JSON, an id that is no number or a body of the
// wrong shape. A handler that read its input before the token would give itself away by answering
// something else.
TEST_F(RegistriesLanTest, EveryRouteNeedsAValidTokenBeforeReadingItsInput) {
  const std::vector<RouteCall> cases = {
      {"GET", "/api/companies?type=", ""},
      {"POST", "/api/companies", "{not json"},
      {"GET", "/api/owner-company", ""},
      {"PUT", "/api/companies/abc", "{}"},
      {"DELETE", "/api/companies/abc", ""},
      {"GET", "/api/issue-types", ""},
      {"GET", "/api/units-of-measure", ""},
      {"GET", "/api/allergens", ""},
      {"GET", "/api/foods", ""},
      {"PUT", "/api/foods", "[]"},
      {"GET", "/api/issue-categories", ""},
      {"GET", "/api/i18n/translations", ""},
      {"GET", "/api/i18n/locale", ""},
  };
  expect_token_first(cases);
}

TEST_F(RegistriesLanTest, CompanyRoutes) {
  // The payload claims to be created by user 999. The stored row must carry the token's owner
  // instead, so a client cannot choose the author.
  auto created = send("POST", "/api/companies", R"({"company_type": "supplier", "legal_name": "Mulino Rossi",
                                                    "vat_number": "IT01234567897", "created_by": 999})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kText);
  // The answer is the bare id as text, without JSON around it, and the later paths are built from
  // it.
  const std::string id = created.body;
  EXPECT_EQ(id, std::to_string(scalar("SELECT MAX(id) FROM companies")));
  // The query has no WHERE, so it relies on this being the only company. It has to run before the
  // next creation.
  EXPECT_EQ(scalar("SELECT created_by FROM companies"), uid) << "the token's owner creates the row";

  send("POST", "/api/companies", R"({"company_type": "customer", "legal_name": "Bar Centrale"})");
  auto all = get("/api/companies");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.header("content-type"), kJson);
  json list = json::parse(all.body);
  ASSERT_EQ(list.size(), 2u);
  // The customer was created second and is listed first, so the list does not follow the order of
  // creation.
  EXPECT_EQ(list[0]["legal_name"], "Bar Centrale");
  EXPECT_EQ(json::parse(get("/api/companies?type=supplier").body).size(), 1u);
  // A missing type lists both companies, while an empty one matches none of them. The two must not
  // be treated alike.
  EXPECT_EQ(get("/api/companies?type=").body, "[]") << "an empty type filters on the empty text";

  // The payload leaves out vat_number, which the creation had set. An update writes the whole
  // record, so a client has to send back the fields it wants to keep; created_by is the exception
  // and survives.
  auto put = send("PUT", "/api/companies/" + id, R"({"company_type": "supplier", "legal_name": "Mulino Rossi srl"})");
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body, "Dati salvati correttamente");
  // No company has id 4242, yet the answer is the same as for a real update. A caller cannot tell
  // from it whether a row was changed; recipes, by contrast, refuse an unknown id.
  EXPECT_EQ(send("PUT", "/api/companies/4242", R"({"company_type": "x", "legal_name": "y"})").body,
            "Dati salvati correttamente");
  list = json::parse(get("/api/companies?type=supplier").body);
  EXPECT_EQ(list[0]["legal_name"], "Mulino Rossi srl");
  EXPECT_TRUE(list[0]["vat_number"].is_null()) << "fields left out of the body are cleared";
  EXPECT_EQ(list[0]["created_by"], uid);

  // Refusals of the request readers and of the database.
  auto bad_id = send("PUT", "/api/companies/abc", R"({"company_type": "x", "legal_name": "y"})");
  EXPECT_EQ(bad_id.status, 400);
  EXPECT_EQ(bad_id.body.rfind("Invalid URL: ", 0), 0u) << bad_id.body;
  auto missing = send("POST", "/api/companies", R"({"company_type": "supplier"})");
  EXPECT_EQ(missing.status, 422);
  EXPECT_NE(missing.body.find("missing field `legal_name`"), std::string::npos) << missing.body;
  // A repeated key is an error of its own, so neither of the two values can win unnoticed.
  auto twice = send("POST", "/api/companies", R"({"company_type": "a", "legal_name": "b", "legal_name": "c"})");
  EXPECT_EQ(twice.status, 422);
  EXPECT_NE(twice.body.find("duplicate field `legal_name`"), std::string::npos) << twice.body;
  // Both required fields are there, so the content type alone causes the refusal.
  EXPECT_EQ(send("POST", "/api/companies", R"({"company_type": "a", "legal_name": "b"})", "text/plain").status, 415);

  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('u', 'Kg', 'kg', 'weight')");
  // The food names the company as its producer, which is what makes the deletion below fail in the
  // database. The caller sees the general text and not which row is in the way.
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country) "
      "VALUES ('123', 'Farina', 1, 1, " +
      id + ", 'IT')");
  auto in_use = https(env.port, "DELETE", "/api/companies/" + id, bearer(token));
  EXPECT_EQ(in_use.status, 500);
  EXPECT_EQ(in_use.body, "Database error");
  // Deleting an id that has no row counts as done, just as updating one does.
  auto gone = https(env.port, "DELETE", "/api/companies/4242", bearer(token));
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.body, "I dati sono stati cancellati");
}

// Without a configured owner the route answers 200 with the JSON value null, not 404, so clients
// have to expect null.
TEST_F(RegistriesLanTest, OwnerCompanyRoute) {
  auto none = get("/api/owner-company");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "null");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'La Bottega')");
  // The owner is found through configurations, where company_id holds the id as text. The value
  // '1' fits because the company above is the first one inserted.
  exec("INSERT INTO configurations (key, value) VALUES ('company_id', '1'), ('gs1_prefix', '8001234')");
  json o = json::parse(get("/api/owner-company").body);
  // The answer joins two sources: the name comes from the companies row and the prefix from
  // configurations. The category is expected as the text "4", although neither insert sets it.
  EXPECT_EQ(o["legal_name"], "La Bottega");
  EXPECT_EQ(o["gs1_prefix"], "8001234");
  EXPECT_EQ(o["company_category"], "4");
  // Asks the command directly, without HTTP, so the route and the pages cannot drift apart on who
  // the owner is.
  EXPECT_EQ(commands::current_company_id(*env.app.state), 1) << "the pages' productions read the same owner";
}

TEST_F(RegistriesLanTest, FoodRoutes) {
  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('u', 'Kg', 'kg', 'weight')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Mulino')");
  // The second food exists only so that its barcode, 222, can clash with the update further down.
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country) "
      "VALUES ('111', 'Farina', 1, 1, 1, 'IT'), ('222', 'Zucchero', 1, 1, 1, 'IT')");
  json food = {{"id", 1},
               {"gtin", "111"},
               {"name", "Farina 00"},
               {"default_unit_of_measure_id", 1},
               {"category_id", 1},
               {"producer_id", 1},
               {"country", "IT"},
               {"allergens", json::array({{{"id", 1}, {"name", "Glutine"}, {"category", ""}}})}};
  // The path has no id: the food to change is named by the id inside the body. The list read
  // afterwards must show both the new name and the allergen, so the update saves the links too.
  auto put = send("PUT", "/api/foods", food.dump());
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.header("content-type"), kText);
  EXPECT_EQ(put.body, "Dati salvati correttamente");
  json list = json::parse(get("/api/foods").body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Farina 00");
  EXPECT_EQ(list[0]["allergens"][0]["name"], "Glutine");

  // The spaces around 222 do not get it past the duplicate check, so the comparison ignores them.
  // The message still quotes the barcode as it was sent.
  food["gtin"] = " 222 ";
  auto dup = send("PUT", "/api/foods", food.dump());
  EXPECT_EQ(dup.status, 500);
  EXPECT_EQ(dup.body, "Validation error: Esiste già un alimento con il codice a barre ' 222 '");
  food["gtin"] = "1";
  EXPECT_EQ(send("PUT", "/api/foods", food.dump()).body,
            "Validation error: Il codice a barre dell'alimento deve contenere almeno 3 caratteri");
  // The barcode is still "1", which the service would refuse with 500. A 422 shows that the
  // missing field is caught before the service sees the food.
  food.erase("allergens");
  EXPECT_EQ(send("PUT", "/api/foods", food.dump()).status, 422);
}

TEST_F(RegistriesLanTest, CatalogueRoutes) {
  exec(
      "INSERT INTO units_of_measure (code, name, symbol, unit_type, active) VALUES ('a', 'Kg', 'kg', 'weight', 1), "
      "('b', 'Vecchia', 'v', 'count', 0)");
  // The category is inserted as inactive and is still expected in the list below, whereas an
  // inactive unit is left out.
  exec("INSERT INTO issue_categories (code, name, active) VALUES ('C1', 'Temperatura', 0)");
  exec("INSERT INTO issue_types (issue_category_id, code, name) VALUES (1, 'T1', 'Fuori range')");
  // One catalogue route with the number of entries it must return and the name that must come
  // first.
  struct Case {
    std::string target;
    size_t count;
    std::string first_key, first_name;
  };
  // The five units the template ships, and "Kg": the inactive one is not listed.
  for (const auto& c : std::vector<Case>{{"/api/units-of-measure", 6, "id", "Chilogrammo"},
                                         {"/api/issue-categories", 1, "id", "Temperatura"},
                                         {"/api/issue-types", 1, "id", "Fuori range"},
                                         {"/api/allergens", 14, "id", "Anidride solforosa e solfiti"}}) {
    auto r = get(c.target);
    ASSERT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.header("content-type"), kJson);
    json list = json::parse(r.body);
    EXPECT_EQ(list.size(), c.count) << c.target;
    EXPECT_EQ(list[0]["name"], c.first_name) << c.target;
    // Checked on the raw text because nlohmann::json sorts object keys when it parses, which would
    // hide the order in which they were sent. The 7 characters are [{"id": at the start of the
    // list.
    EXPECT_EQ(r.body.substr(0, 7), "[{\"id\":") << "keys keep their order";
  }
  // Dropping the table forces a database failure. It comes after the loop, which still reads issue
  // types.
  exec("DROP TABLE issue_types");
  auto broken = get("/api/issue-types");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, "Database error");
}

TEST_F(RegistriesLanTest, TranslationRoutes) {
  auto dir = env.resources.path() / "locales";
  // Each stream is a temporary, closed at the end of its statement, so the file is complete on
  // disk before the request. The file name without its extension becomes the language key in the
  // answer.
  std::ofstream(dir / "it.json") << R"({"saluto": "Ciao"})";
  std::ofstream(dir / "en.json") << R"({"saluto": "Hello"})";
  auto r = get("/api/i18n/translations");
  ASSERT_EQ(r.status, 200) << r.body;
  json all = json::parse(r.body);
  EXPECT_EQ(all["en"]["saluto"], "Hello");
  EXPECT_EQ(all.size(), 2u);

  // Read afresh on every request.
  std::ofstream(dir / "de.json") << R"(["kein Objekt"])";
  // The new file holds a list where an object is expected. One such file fails the whole answer,
  // including the languages that were fine a moment ago.
  auto bad = get("/api/i18n/translations");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.header("content-type"), kText);
  EXPECT_EQ(bad.body, "invalid type: sequence, expected a map");

  // The bad file is still in place, so the locale does not depend on the translations being
  // readable. The answer is a JSON string, quotes included.
  auto locale = get("/api/i18n/locale");
  EXPECT_EQ(locale.status, 200);
  EXPECT_EQ(locale.body, "\"it\"");
}

}  // namespace
