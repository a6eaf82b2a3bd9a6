// The food-label routes of the LAN API over real HTTPS on loopback: the label of a lot, the
// formats (a default format written through the LAN carries the token's owner), the token checked
// before the path, and failures answered 500 "Database error".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

// The rows refer to one another by the literal id 1 (the lot names food 1, the food names unit,
// category and producer 1), so adding or reordering inserts can shift what the label of lot 1
// shows.
struct LabelLanTest : TokenLanTest {
  LabelLanTest() : TokenLanTest("label-token") {}
  void prepare() override {
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Forno Rossi')");
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, storage_min_temp, "
        "storage_max_temp) VALUES ('', 'Torta', 1, 1, 1, 0, 4.5)");
    // The allergens are looked up by name among rows already in the table. A name that is not
    // there inserts nothing and raises no error; it would show up only as a shorter list in the
    // label.
    exec(
        "INSERT INTO food_allergens (food_id, allergen_id) SELECT 1, id FROM allergens WHERE name IN ('Uova', "
        "'Latte')");
    // The expiration date is stored as an empty string, not NULL, and the label is expected to
    // give it as null.
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, "
        "unit_of_measure_id, created_by) VALUES ('u', 1, 'T-7', 1, 'internal', '2026-03-01', '', 1, " +
        std::to_string(uid) + ")");
  }
};

TEST_F(LabelLanTest, LabelOfALot) {
  auto r = get("/api/own-foods/labels/1");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), kJson);
  // Comparing the whole text pins key order and number format too: the minimum of 0 must come out
  // as 0.0, and the allergens as Latte, Uova although the insert names Uova first.
  EXPECT_EQ(r.body, R"({"company_name":"Forno Rossi","food_name":"Torta","allergens":["Latte","Uova"],)"
                    R"("storage_min_temp":0.0,"storage_max_temp":4.5,"lot_number":"T-7",)"
                    R"("production_date":"2026-03-01","expiration_date":null})");
}

TEST_F(LabelLanTest, DefaultTemplateWrittenByTheTokensOwner) {
  auto r = get("/api/own-foods/label-templates");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), kJson);
  // Read after the request, because that request is what creates the row.
  const std::string id = std::to_string(scalar("SELECT id FROM label_templates"));
  const std::string expected =
      R"([{"id":)" + id +
      R"(,"name":"Etichetta alimento 60x40","code":"LABEL_FOOD_60x40","paper_width_mm":60.0,)"
      R"("paper_height_mm":40.0,"orientation":"portrait","available_fields":)"
      R"("company_name,food_name,allergens,storage,lot_number,production_date,expiration_date"}])";
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(scalar("SELECT created_by FROM label_templates"), uid);
  // The second request must find the row written by the first: same id in the body, still one row
  // in the table.
  auto again = get("/api/own-foods/label-templates");
  EXPECT_EQ(again.body, expected);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM label_templates"), 1);
}

TEST_F(LabelLanTest, TokenFirstThenThePath) {
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
  };
  // The path "abc" gives 401 without a valid token and 400 with one, which shows the order of the
  // checks. The twenty-digit id exceeds the i64 maximum of 9223372036854775807, so it fails like
  // text, while 999 parses but matches no lot and gives 500, not 404.
  const std::vector<Case> cases = {
      {"/api/own-foods/labels/abc", {}, 401, "Accesso non autorizzato"},
      {"/api/own-foods/labels/abc", bearer("nope"), 401, "Token non valido o scaduto"},
      {"/api/own-foods/label-templates", {}, 401, "Accesso non autorizzato"},
      {"/api/own-foods/label-templates", bearer("nope"), 401, "Token non valido o scaduto"},
      {"/api/own-foods/labels/abc", bearer(token), 400, "Invalid URL: Cannot parse `abc` to a `i64`"},
      {"/api/own-foods/labels/1.5", bearer(token), 400, "Invalid URL: Cannot parse `1.5` to a `i64`"},
      {"/api/own-foods/labels/99999999999999999999", bearer(token), 400,
       "Invalid URL: Cannot parse `99999999999999999999` to a `i64`"},
      {"/api/own-foods/labels/999", bearer(token), 500, "Database error"},
  };
  for (const auto& c : cases) {
    auto r = https(env.port, "GET", c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
  // The refused template requests must not have written the default format.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM label_templates"), 0);
}

TEST_F(LabelLanTest, DatabaseFailuresAnswerDatabaseError) {
  // Each dropped table breaks one route: the first the template list, the second the label, whose
  // lot row is still there.
  exec("DROP TABLE label_templates");
  exec("DROP TABLE food_allergens");
  for (const std::string target : {"/api/own-foods/label-templates", "/api/own-foods/labels/1"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 500) << target;
    EXPECT_EQ(r.header("content-type"), kText) << target;
    EXPECT_EQ(r.body, "Database error") << target;
  }
}

}  // namespace
