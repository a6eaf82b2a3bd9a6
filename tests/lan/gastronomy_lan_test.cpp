// The gastronomy routes of the LAN API over real HTTPS on loopback: menus, dishes with their
// cost, the recipe process lookups, food purchase prices and the production of a plan of dishes;
// the token's owner acts, and the token is checked before the path or the body is read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using json = nlohmann::ordered_json;

namespace {

// Seeds one company, one food, one lot and one recipe, and the numbers the tests expect follow
// from these rows. The recipe row makes 4 portions, sells at 9 and sits in category 5, which the
// routes answer as "Pizze e focacce". Changing a value here changes the expected costs, margins
// and ingredient quantities below.
struct GastronomyLanTest : TokenLanTest {
  GastronomyLanTest() : TokenLanTest("gastronomy-token") {}
  void prepare() override {
    add_owner_food("Trattoria", "8001", "Farina");
    add_lot_of_ten("F1", "incoming", "incoming");
    exec(
        "INSERT INTO recipe (identifier, name, default_unit_of_measure_id, porzioni, sale_price, categoria_menu_id) "
        "VALUES ('R1', 'Pizza', 1, 4, 9, 5)");
    // The recipe takes 2 units of food 1 for all its 4 portions. At a purchase price of 2.5 the
    // dish therefore costs 2 * 2.5 = 5.0, and each serving 5.0 / 4 = 1.25.
    exec("INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (1, 1, 2)");
  }
  // Kept out of prepare() so that the production test can first meet a database with no owner
  // company.
  void own_company() { exec("INSERT INTO configurations (key, value) VALUES ('company_id', '1')"); }
  // Builds the body by joining text, so `name` must need no JSON escaping, and `extra`, when
  // given, must end with a comma because "active" follows it. MenuRefusals cuts the "active" field
  // out by its exact spelling, so the spacing here matters too.
  static std::string menu(const std::string& name, int64_t id = 0, const std::string& extra = "") {
    return R"({"id": )" + std::to_string(id) + R"(, "name": ")" + name +
           R"(", "menu_type": "carta", "description": null, "valid_from": "2026-03-01", "valid_to": null, )" + extra +
           R"("active": 1, "items": [{"id": 0, "recipe_id": 1, "menu_category_id": 5, "sort_order": 1, "portion_price": 8}]})";
  }
};

TEST_F(GastronomyLanTest, EveryRouteNeedsAValidTokenBeforeReadingItsPathOrBody) {
  // Several calls carry a path or body that could not be parsed, such as "abc" for an id or "{"
  // for a menu. If a route read those first, its answer would be about the bad input instead of
  // the token.
  const std::vector<RouteCall> cases = {
      {"GET", "/api/gastronomy/lookups", ""},      {"GET", "/api/gastronomy/menus", ""},
      {"POST", "/api/gastronomy/menus", "{"},      {"PUT", "/api/gastronomy/menus", "[]"},
      {"DELETE", "/api/gastronomy/menus/abc", ""}, {"GET", "/api/gastronomy/dishes", ""},
      {"POST", "/api/gastronomy/produce", "{}"},   {"PUT", "/api/foods/abc/purchase-price", "nope"},
  };
  expect_token_first(cases, TokenRefusals{.type = kJson, .wrong_token = "nope", .wrong_type = kJson});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM menus"), 0);
}

TEST_F(GastronomyLanTest, MenusAreCreatedListedUpdatedAndDeletedAsTheTokensOwner) {
  // The body proposes id 42, but the test goes on with the id found in the answer.
  auto made = send("POST", "/api/gastronomy/menus", menu("Pranzo", 42));
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.header("content-type"), kJson);
  json m = json::parse(made.body);
  const int64_t id = m["id"];
  EXPECT_EQ(m["active"], 1);
  EXPECT_EQ(m["items"][0]["recipe_name"], "Pizza");
  EXPECT_EQ(m["items"][0]["menu_category_name"], "Pizze e focacce");
  // Looks at the raw text because parsed JSON numbers compare by value: 8 and 8.0 would be equal
  // there, and the sent integer 8 must come back written as a decimal.
  EXPECT_NE(made.body.find("\"portion_price\":8.0"), std::string::npos) << made.body;
  EXPECT_EQ(scalar("SELECT created_by FROM menus WHERE id = " + std::to_string(id)), uid);
  EXPECT_EQ(scalar("SELECT user_id FROM audit_logs WHERE table_name = 'menus' AND operation = 'INSERT'"), uid);

  auto list = get("/api/gastronomy/menus");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.header("content-type"), kJson);
  // The list must hold exactly the menu the creation answered, with its fields in the same order,
  // since ordered_json compares objects in order.
  EXPECT_EQ(json::parse(list.body), json::array({m}));

  auto put = send("PUT", "/api/gastronomy/menus", menu("Pranzo estivo", id));
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(json::parse(put.body)["name"], "Pranzo estivo");
  EXPECT_EQ(scalar("SELECT updated_by FROM menus"), uid);
  EXPECT_EQ(scalar("SELECT user_id FROM audit_logs WHERE operation = 'UPDATE'"), uid);

  auto gone = del("/api/gastronomy/menus/" + std::to_string(id));
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Menù eliminato");
  // Deleting keeps the row and only sets active to 0, while the audit log still records a DELETE.
  EXPECT_EQ(scalar("SELECT active FROM menus"), 0);
  EXPECT_EQ(scalar("SELECT user_id FROM audit_logs WHERE operation = 'DELETE'"), uid);
}

TEST_F(GastronomyLanTest, MenuRefusals) {
  auto abc = del("/api/gastronomy/menus/abc");
  // Any 4xx will do for an id that is not a number; the exact status is left open.
  EXPECT_GE(abc.status, 400);
  EXPECT_LT(abc.status, 500);

  std::string no_active = menu("Pranzo");
  // Removes the 13 characters of the field with its comma and trailing space, so the rest stays
  // valid JSON and only the missing field can be refused. If menu() spelled it otherwise, find
  // would return npos and replace would throw.
  no_active.replace(no_active.find("\"active\": 1, "), 13, "");
  auto missing = send("POST", "/api/gastronomy/menus", no_active);
  EXPECT_EQ(missing.status, 422);
  EXPECT_NE(missing.body.find("missing field `active`"), std::string::npos) << missing.body;

  // A name made only of spaces counts as empty. The body has the right shape, so this is a 500
  // from validation and not the 422 of a missing field.
  auto blank = send("POST", "/api/gastronomy/menus", menu("   "));
  EXPECT_EQ(blank.status, 500);
  EXPECT_EQ(blank.header("content-type"), kText);
  EXPECT_EQ(blank.body, "Validation error: Indica un nome per il menù");

  auto unknown = send("PUT", "/api/gastronomy/menus", menu("Pranzo", 999));
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "Record not found");
  auto unknown_delete = del("/api/gastronomy/menus/999");
  EXPECT_EQ(unknown_delete.status, 500);
  EXPECT_EQ(unknown_delete.body, "Record not found");
  // Counts cannot be negative, so a sum of 0 proves both tables empty: no refusal left a menu or
  // an audit row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM menus") + scalar("SELECT COUNT(*) FROM audit_logs"), 0);
}

TEST_F(GastronomyLanTest, LookupsAndDishesWithTheirCost) {
  auto lookups = get("/api/gastronomy/lookups");
  ASSERT_EQ(lookups.status, 200);
  EXPECT_EQ(lookups.header("content-type"), kJson);
  json l = json::parse(lookups.body);
  std::vector<std::string> keys;
  // ordered_json keeps the keys as they were sent, so this checks their order in the answer as
  // well as their names.
  for (auto it = l.begin(); it != l.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"cooking_types", "menu_categories", "cooking_techniques"}));
  EXPECT_EQ(l["menu_categories"][0], (json{{"id", 1}, {"name", "Antipasti"}}));

  auto dishes = get("/api/gastronomy/dishes");
  ASSERT_EQ(dishes.status, 200);
  EXPECT_EQ(dishes.header("content-type"), kJson);
  // The food has no purchase price yet, so it adds 0 to the cost and the margin is the whole sale
  // price, 9.0.
  EXPECT_EQ(json::parse(dishes.body),
            json::parse(R"([{"recipe_id": 1, "name": "Pizza", "menu_category_name": "Pizze e focacce",
                             "technique_name": null, "servings": 4, "dish_cost": 0.0, "cost_per_serv": 0.0,
                             "sale_price": 9.0, "final_price": 9.0, "margin": 9.0}])"));

  // Puts text where the route needs a number, to make reading the row fail; the client gets only a
  // general message.
  exec("UPDATE recipe SET porzioni = 'quattro'");
  auto broken = get("/api/gastronomy/dishes");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, "Database error");
}

TEST_F(GastronomyLanTest, PurchasePriceSetAndClearedThenSeenInTheDishCost) {
  auto set = send("PUT", "/api/foods/1/purchase-price", R"({"purchase_price": 2.5})");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.header("content-type"), kText);
  EXPECT_EQ(set.body, "Prezzo aggiornato");
  json d = json::parse(get("/api/gastronomy/dishes").body)[0];
  EXPECT_EQ(d["dish_cost"], 5.0);
  EXPECT_EQ(d["cost_per_serv"], 1.25);
  // The margin is per serving: 9 - 1.25 = 7.75. These values are exact in binary, so plain
  // equality works.
  EXPECT_EQ(d["margin"], 7.75);

  // Leaving the field out clears the price to NULL, and the dish cost falls back to 0.
  auto cleared = send("PUT", "/api/foods/1/purchase-price", "{}");
  EXPECT_EQ(cleared.status, 200);
  EXPECT_EQ(cleared.body, "Prezzo aggiornato");
  EXPECT_EQ(json::parse(get("/api/gastronomy/dishes").body)[0]["dish_cost"], 0.0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE purchase_price IS NULL"), 1);

  auto unknown = send("PUT", "/api/foods/999999/purchase-price", R"({"purchase_price": 1})");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "Record not found");
  // The three refusals differ: 500 for an unknown food, 400 for an id that is not a number, 422
  // for a price of the wrong type.
  auto abc = send("PUT", "/api/foods/abc/purchase-price", R"({"purchase_price": 1})");
  EXPECT_EQ(abc.status, 400);
  auto wrong = send("PUT", "/api/foods/1/purchase-price", R"({"purchase_price": "due"})");
  EXPECT_EQ(wrong.status, 422);
}

TEST_F(GastronomyLanTest, PurchasePricesMustBeFiniteAndNotNegative) {
  // Stores a good price first, because the query after each refusal needs one to find; a NULL
  // price would fail its comparisons.
  ASSERT_EQ(send("PUT", "/api/foods/1/purchase-price", R"({"purchase_price": 2.5})").status, 200);
  // 1e308 is still a finite double, yet it must be refused, so the accepted range also has an
  // upper end. The refused prices come first, while the 2.5 set above is stored.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"-1", false}, {"-0.01", false}, {"1e308", false}, {"0", true}, {"2.5", true},
  };
  for (const auto& [price, accepted] : cases) {
    auto r = send("PUT", "/api/foods/1/purchase-price", R"({"purchase_price": )" + price + "}");
    if (accepted) {
      EXPECT_EQ(r.status, 200) << price;
      EXPECT_EQ(r.body, "Prezzo aggiornato") << price;
    } else {
      EXPECT_EQ(r.status, 500) << price;
      EXPECT_EQ(r.body, "Validation error: Il prezzo di acquisto deve essere un numero maggiore o uguale a zero.")
          << price;
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE id = 1 AND purchase_price >= 0 AND purchase_price < 1e9"), 1)
          << price;
    }
  }
}

TEST_F(GastronomyLanTest, APlanIsProducedForTheOwnerCompanyAsTheTokensOwner) {
  const std::string plan =
      R"([{"recipe_id": 1, "quantity": 2, "food_type": "alimento", "expiration_date": "2031-12-31"}])";
  // Must run before own_company(), as the refusal depends on the missing configuration row.
  auto no_owner = send("POST", "/api/gastronomy/produce", plan);
  EXPECT_EQ(no_owner.status, 400);
  EXPECT_EQ(no_owner.body, "Nessuna azienda proprietaria configurata");
  own_company();

  auto object = send("POST", "/api/gastronomy/produce", R"({"recipe_id": 1, "quantity": 2, "food_type": "alimento"})");
  EXPECT_EQ(object.status, 422);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batches"), 0);

  // The first entry could be produced and the second names an unknown recipe, so a batch left
  // behind would show that the plan is not handled as a whole.
  auto missing = send(
      "POST", "/api/gastronomy/produce",
      R"([{"recipe_id": 1, "quantity": 1, "food_type": "alimento"}, {"recipe_id": 99, "quantity": 1, "food_type": "alimento"}])");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Validation error: Ricetta 99 non trovata");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batches"), 0) << "nothing of the plan stays";

  EXPECT_EQ(send("POST", "/api/gastronomy/produce", "[]").body, "[]");

  auto made = send("POST", "/api/gastronomy/produce", plan);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.header("content-type"), kJson);
  json r = json::parse(made.body);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["food_name"], "Pizza");
  EXPECT_EQ(r[0]["expiration_date"], "2031-12-31");
  // Quantity 2 times the recipe's 2 units gives 4.0; the quantity counts whole recipes, not
  // portions.
  EXPECT_EQ(r[0]["used_ingredients"][0]["quantity"], 4.0);
  EXPECT_EQ(scalar("SELECT responsible_user_id FROM production_batches"), uid);
  // Supplier 1 is the company that own_company() configured.
  EXPECT_EQ(scalar("SELECT supplier_id FROM lots WHERE lot_type = 'internal'"), 1);
}

}  // namespace
