// Dishes, purchase prices and the production of a plan of dishes through the dispatcher on a real
// temporary database: the cost table, prices set and cleared, and plans produced whole or not at
// all, with today's date from a test clock.
#include <limits>
#include <regex>

#include "repositories/inventory_repository.h"
#include "services/gastronomy_service.h"
#include "support/dispatcher_fixture.h"
#include "util/time_text.h"

namespace mirelva::test {
namespace {

// Drives the dispatcher's dish commands end to end: helpers insert foods, recipes and lots with
// plain SQL, a command runs through ok() or err(), and the test compares its JSON answer with the
// rows left behind. SetUp must run first, because the helpers hard-code the ids it creates:
// company 1 is the owner, company 2 the supplier, unit 1 the default. Stock exists through
// movements, so a lot needs both of its inserts before a production can draw on it. The clock set
// by today() is shared beyond one test and is put back in TearDown.
class GastronomyTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    add_kg_and_pieces();
    // The order of these two inserts matters: the owner gets id 1, which the company_id setting
    // below names, and the supplier gets id 2, which add_food and add_lot write as producer and
    // supplier.
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('owner', 'Trattoria')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
    exec("INSERT INTO configurations (key, value) VALUES ('company_id', '1')");
  }
  void TearDown() override {
    // The date source is held by the service, not by the fixture, so a date fixed in one test
    // would still apply in the next if it were not put back here.
    services::gastronomy_service::today_source() = [] { return util::today_local(); };
  }
  void today(std::string date) {
    // The lambda keeps its own copy of the date, since the service calls it long after this
    // parameter is gone.
    services::gastronomy_service::today_source() = [date] { return date; };
  }
  int64_t add_food(const std::string& name, std::optional<double> price = std::nullopt) {
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, purchase_price) "
        "VALUES ('', ?, 1, 1, 2, ?)",
        name, price);
    // The highest id is the row just inserted, as nothing else writes to the test database in
    // between. The recipe and lot helpers rely on the same thing.
    return scalar("SELECT MAX(id) FROM foods");
  }
  // A recipe row; servings, sale price, course and technique as given.
  int64_t add_recipe(const std::string& name, std::optional<int64_t> servings = std::nullopt,
                     std::optional<double> sale = std::nullopt, std::optional<int64_t> course = std::nullopt,
                     std::optional<int64_t> technique = std::nullopt, std::optional<int64_t> shelf = std::nullopt,
                     int64_t unit = 1) {
    // Values are bound in column order, which differs from the parameter order: unit is the last
    // parameter but the third value. A new column has to be added at the same place in both lists.
    exec(
        "INSERT INTO recipe (identifier, name, default_unit_of_measure_id, porzioni, sale_price, categoria_menu_id, "
        "tecnica_cottura_id, shelf_life_days) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        "R-" + name, name, unit, servings, sale, course, technique, shelf);
    return scalar("SELECT MAX(id) FROM recipe");
  }
  void add_component(int64_t recipe, int64_t food, double quantity) {
    exec("INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (?, ?, ?)", recipe, food, quantity);
  }
  int64_t add_lot(int64_t food, const std::string& number, const std::string& expiry, double quantity) {
    // Unit, supplier and status are fixed, and the uuid is the same for every lot, so tests tell
    // lots apart by id or number. The row has no quantity of its own; the incoming movement below
    // supplies it.
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES ('2c1f0e9a-0000-4000-8000-000000000001', 2, ?, ?, 'incoming', ?, 1, 1, ?)",
        number, food, expiry, user);
    int64_t lot = scalar("SELECT MAX(id) FROM lots");
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, created_by) VALUES (?, 'incoming', ?, 1, '2026-01-01 08:00:00', 1, ?)",
        lot, quantity, user);
    return lot;
  }
  double stock(int64_t lot) {
    auto c = db.state->pool->acquire();
    auto r = repositories::inventory_repository::get_lot_availability(**c, lot);
    // A lot with no availability answer gives -999, which no expected stock equals, so it cannot
    // be mistaken for a lot used up to 0.
    return r ? *r : -999;
  }
  Json dish(const std::string& name) {
    // Looks the dish up afresh on each call, so a price changed between two calls shows in the
    // second. A missing name is recorded as a failure and gives null, so the caller's comparison
    // fails too instead of throwing.
    for (const auto& d : ok("get_dishes_with_cost"))
      if (d["name"] == name) return d;
    ADD_FAILURE() << "no dish " << name;
    return Json();
  }
  static Json plan_item(int64_t recipe, double quantity = 1, const std::string& type = "alimento",
                        std::optional<std::string> expiry = std::nullopt) {
    Json j = {{"recipe_id", recipe}, {"quantity", quantity}, {"food_type", type}, {"notes", "x"}};
    // Without an expiry the key is left out altogether rather than sent as null; that absence is
    // what lets the recipe's shelf life set the date.
    if (expiry) j["expiration_date"] = *expiry;
    return j;
  }
  // Rows a production writes, table by table.
  std::vector<int64_t> counts() {
    std::vector<int64_t> out;
    // production_batches has to stay first, because the failing-plan test reads it as before[0].
    // Recipes are not counted, so a test may add some after taking its snapshot. An edit in place
    // does not show here, which is why stock() is checked beside it.
    for (const char* t : {"production_batches", "lots", "inventory_movements", "production_batch_ingredients", "foods",
                          "food_allergens", "lot_storage"})
      out.push_back(scalar(std::string("SELECT COUNT(*) FROM ") + t));
    return out;
  }

  int64_t user = 0;
};

// ---------------------------------------------------------------------------- dishes

TEST_F(GastronomyTest, DishCostsPerServingAndMargins) {
  // With no recipes the answer is an empty array, not null or an error.
  EXPECT_EQ(ok("get_dishes_with_cost"), Json::array());
  const int64_t priced = add_food("Farina", 4.0);
  const int64_t unpriced = add_food("Acqua");
  const int64_t ten = add_food("Tartufo", 10.0);

  struct Case {
    std::string name;
    std::optional<int64_t> servings;
    std::optional<double> sale;
    std::vector<std::pair<int64_t, double>> components;
    double cost, per_serving;
    std::optional<double> margin;
  };
  // The margin is the sale price less the cost per serving, and null without a sale price. In "b
  // mista" 0.5 x 4.0 gives 2.0 and the unpriced food adds nothing. In "c quattro porzioni" 10 / 4
  // = 2.5 and 5 - 2.5 = 2.5. Null, zero and negative servings count as one, so "e zero porzioni"
  // has 8 - 10 = -2. Food 999 has no row and adds nothing, so "h ingrediente sparito" stays at 10
  // / 2 = 5.
  const std::vector<Case> cases = {
      {"a senza ingredienti", std::nullopt, 6.5, {}, 0, 0, 6.5},
      {"b mista", std::nullopt, std::nullopt, {{priced, 0.5}, {unpriced, 2}}, 2.0, 2.0, std::nullopt},
      {"c quattro porzioni", 4, 5, {{ten, 1}}, 10, 2.5, 2.5},
      {"d porzioni nulle", std::nullopt, std::nullopt, {{ten, 1}}, 10, 10, std::nullopt},
      {"e zero porzioni", 0, 8, {{ten, 1}}, 10, 10, -2},
      {"f una porzione", 1, 12, {{ten, 1}}, 10, 10, 2},
      {"g porzioni negative", -3, 10, {{ten, 1}}, 10, 10, 0},
      {"h ingrediente sparito", 2, std::nullopt, {{ten, 1}, {999, 5}}, 10, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    // Course 2 and technique 3 are rows already in the database; their names are compared at the
    // end of the loop below.
    int64_t r = add_recipe(c.name, c.servings, c.sale, 2, 3);
    for (auto [food, q] : c.components) add_component(r, food, q);
  }
  Json list = ok("get_dishes_with_cost");
  // Stops the test on a wrong size, since the loop indexes both lists together. The leading
  // letters a to h make name order equal to the order of the cases, which is what pairs list[i]
  // with cases[i].
  ASSERT_EQ(list.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const Json& d = list[i];
    EXPECT_EQ(d["name"], c.name) << "by name";
    EXPECT_EQ(d["servings"], c.servings ? Json(*c.servings) : Json(nullptr)) << c.name;
    EXPECT_EQ(d["dish_cost"], c.cost) << c.name;
    // Equality alone would let an integer 10 pass for 10.0, because JSON numbers compare by value.
    // The type check makes sure whole costs are still sent as decimals.
    EXPECT_TRUE(d["dish_cost"].is_number_float()) << c.name;
    EXPECT_EQ(d["cost_per_serv"], c.per_serving) << c.name;
    EXPECT_TRUE(d["cost_per_serv"].is_number_float()) << c.name;
    EXPECT_EQ(d["sale_price"], c.sale ? Json(*c.sale) : Json(nullptr)) << c.name;
    EXPECT_EQ(d["final_price"], d["sale_price"]) << c.name;
    EXPECT_EQ(d["margin"], c.margin ? Json(*c.margin) : Json(nullptr)) << c.name;
    EXPECT_EQ(d["menu_category_name"], "Primi piatti");
    EXPECT_EQ(d["technique_name"], "Fritto");
  }
  std::vector<std::string> keys;
  // Key order is part of the answer, so the keys are collected in the order they come and compared
  // as a sequence.
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"recipe_id", "name", "menu_category_name", "technique_name", "servings",
                                            "dish_cost", "cost_per_serv", "sale_price", "final_price", "margin"}));
}

TEST_F(GastronomyTest, ADishWithoutCourseOrTechniqueIsListedAndAnUnreadableRowFailsTheList) {
  add_recipe("Nessuno");
  // Course and technique 99 have no row. The recipe must still be listed with null names, as it
  // would not be if the lookup dropped recipes without a match.
  add_recipe("Sconosciuti", 2, 3.0, 99, 99);
  Json list = ok("get_dishes_with_cost");
  ASSERT_EQ(list.size(), 2u);
  for (const auto& d : list) {
    EXPECT_EQ(d["menu_category_name"], nullptr);
    EXPECT_EQ(d["technique_name"], nullptr);
  }
  // SQLite keeps text it cannot turn into a number even in a numeric column, so the row is stored
  // and the failure comes on reading. One such row fails the whole list instead of being skipped.
  exec("UPDATE recipe SET porzioni = 'tre' WHERE name = 'Nessuno'");
  EXPECT_EQ(err("get_dishes_with_cost"), (Json{{"message", kReadError}}));
}

TEST_F(GastronomyTest, APurchasePriceIsSetAndClearedWithoutAUserAndCountsInTheCost) {
  // Logging out first proves that setting a price needs no user, unlike producing dishes.
  logout();
  const int64_t flour = add_food("Farina");
  const int64_t r = add_recipe("Pane", 2);
  add_component(r, flour, 3);
  EXPECT_EQ(dish("Pane")["dish_cost"], 0.0);

  EXPECT_EQ(ok("update_food_purchase_price", {{"foodId", flour}, {"purchasePrice", 2.5}}), nullptr);
  // 3 units at 2.5 make 7.5, and over two servings 3.75. The cost is worked out from the current
  // price at each read, so no recipe has to be saved again.
  EXPECT_EQ(dish("Pane")["dish_cost"], 7.5);
  EXPECT_EQ(dish("Pane")["cost_per_serv"], 3.75);
  // Zero is a price; a negative or overflowing one is refused and the stored price stays.
  ok("update_food_purchase_price", {{"foodId", flour}, {"purchasePrice", 0}});
  EXPECT_EQ(dish("Pane")["dish_cost"], 0.0);
  ok("update_food_purchase_price", {{"foodId", flour}, {"purchasePrice", 2.5}});
  const Json refusal = {{"message", "Il prezzo di acquisto deve essere un numero maggiore o uguale a zero."}};
  // 2e9 and 1e308 are finite and positive, so the refusal also covers an upper limit that its
  // message does not mention.
  for (const Json& bad : {Json(-1), Json(-0.01), Json(1e308), Json(2e9)})
    EXPECT_EQ(err("update_food_purchase_price", {{"foodId", flour}, {"purchasePrice", bad}}), refusal) << bad;
  EXPECT_EQ(dish("Pane")["dish_cost"], 7.5);

  ok("update_food_purchase_price", {{"foodId", flour}, {"purchasePrice", nullptr}});
  EXPECT_FALSE(text("SELECT purchase_price FROM foods WHERE id = ?", flour).has_value());
  // A price is stored again first, so that the next call has something to clear. Leaving
  // purchasePrice out acts like sending null: a caller that forgets the key wipes the price.
  ok("update_food_purchase_price", {{"foodId", flour}, {"purchasePrice", 1}});
  ok("update_food_purchase_price", {{"foodId", flour}});
  EXPECT_FALSE(text("SELECT purchase_price FROM foods WHERE id = ?", flour).has_value());
  EXPECT_EQ(dish("Pane")["dish_cost"], 0.0);
  // Counts the entire audit table: none of the price changes above, set or cleared, leaves a row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 0);

  EXPECT_EQ(err("update_food_purchase_price", {{"foodId", 999999}, {"purchasePrice", 2}}),
            (Json{{"message", "Record non trovato"}}));
  // A missing key is answered by the dispatcher as a bare string, while refusals from the service
  // come as an object with a message.
  EXPECT_EQ(err("update_food_purchase_price", {{"purchasePrice", 2}}),
            Json("command update_food_purchase_price missing required key foodId"));
}

// ---------------------------------------------------------------------------- production of dishes

TEST_F(GastronomyTest, APlanIsProducedTodayWithExpiryFromTheItemOrTheShelfLife) {
  today("2024-02-27");
  const int64_t flour = add_food("Farina");
  // The later-expiring lot is inserted first and so has the lower id. Taking lots in id order
  // would use it first and fail the checks below.
  const int64_t late = add_lot(flour, "F2", "2024-12-01", 100);
  const int64_t early = add_lot(flour, "F1", "2024-06-01", 1);
  struct Case {
    std::optional<int64_t> shelf;
    std::optional<std::string> expiry;
    std::string expected;
  };
  // From 27 February 2024, a leap year, 3 days lead over the 29th to 1 March, and 366 days land on
  // the same day a year later. Zero and negative shelf lives are accepted and count from today
  // too. An expiry sent with the item wins over the shelf life, as in the 2031 case.
  const std::vector<Case> cases = {
      {3, std::nullopt, "2024-03-01"},   {0, std::nullopt, "2024-02-27"}, {-2, std::nullopt, "2024-02-25"},
      {std::nullopt, std::nullopt, ""},  {3, "2031-12-31", "2031-12-31"}, {3, "", ""},
      {366, std::nullopt, "2025-02-27"},
  };
  Json plan = Json::array();
  for (size_t i = 0; i < cases.size(); ++i) {
    // The first recipe alone uses unit 2, so the check on its output lot can tell the recipe's
    // unit from a fixed default.
    const int64_t r = add_recipe("Piatto " + std::to_string(i), 2, std::nullopt, std::nullopt, std::nullopt,
                                 cases[i].shelf, i == 0 ? 2 : 1);
    add_component(r, flour, 1);
    plan.push_back(plan_item(r, 1.5, "alimento", cases[i].expiry));
  }
  Json out = ok("produce_dishes", {{"items", plan}});
  ASSERT_EQ(out.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(out[i]["expiration_date"], cases[i].expected) << i;
    EXPECT_EQ(out[i]["production_date"], "2024-02-27") << i;
    EXPECT_EQ(out[i]["food_name"], "Piatto " + std::to_string(i)) << "named after the recipe";
    EXPECT_EQ(out[i]["storage_unit_id"], 0);
    EXPECT_EQ(text("SELECT expiration_date FROM lots WHERE id = ?", out[i]["output_lot_id"].get<int64_t>()),
              cases[i].expected);
  }
  // The recipe's unit, the 'active' status, no placement, lots first-expiring-first.
  EXPECT_EQ(scalar("SELECT unit_of_measure_id FROM lots WHERE id = ?", out[0]["output_lot_id"].get<int64_t>()), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots l JOIN lot_status s ON s.id = l.status_id "
                   "WHERE l.lot_type = 'internal' AND s.code = 'active'"),
            static_cast<int64_t>(cases.size()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage"), 0);
  EXPECT_EQ(out[0]["used_ingredients"][0]["lot_id"], early);
  EXPECT_EQ(out[0]["used_ingredients"][1]["lot_id"], late);
  EXPECT_EQ(stock(early), 0);
  // Seven dishes at 1.5 use 10.5 of flour. The early lot gives its 1 and the late one the other
  // 9.5, leaving 90.5. The first dish spans both lots, 1 and then 0.5. The recipes have two
  // servings, yet 1.5 multiplies the full ingredient quantity, so it counts whole recipes and not
  // servings.
  EXPECT_EQ(stock(late), 100 - 1.5 * cases.size() + 1);
  // The dishes of one plan are made in quick succession on the same day, so their lot numbers have
  // to be kept distinct.
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT number) FROM lots WHERE lot_type = 'internal'"),
            static_cast<int64_t>(cases.size()));

  // A shelf life that leaves the calendar is refused in our words; nothing is produced.
  const auto before = counts();
  // The recipe has no ingredients, so a lack of stock cannot be what refuses it.
  const int64_t forever = add_recipe("Eterno", 1, std::nullopt, std::nullopt, std::nullopt, 10'000'000);
  Json refused = err("produce_dishes", {{"items", Json::array({plan_item(forever)})}});
  EXPECT_EQ(refused,
            (Json{{"message",
                   "La durata di conservazione della ricetta Eterno (10000000 giorni) porta la scadenza fuori dalle "
                   "date valide"}}));
  // The smallest 64-bit number would overflow careless date arithmetic; it has to end in the same
  // refusal. rfind from position 0 matches at the start of the text, so this compares the
  // beginning of the message.
  const int64_t most =
      add_recipe("Massimo", 1, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(err("produce_dishes", {{"items", Json::array({plan_item(most)})}})["message"].get<std::string>().rfind(
                "La durata di conservazione della ricetta Massimo", 0),
            0u);
  EXPECT_EQ(counts(), before);
}

TEST_F(GastronomyTest, SemiFinishedDishesGetSLotsAndOthersLLots) {
  today("2024-02-27");
  // A recipe without ingredients can be produced, which keeps stock out of this test.
  const int64_t r = add_recipe("Ragù");
  Json out = ok("produce_dishes", {{"items", Json::array({plan_item(r, 1, "semilavorato"), plan_item(r, 1, "alimento"),
                                                          plan_item(r, 1, "altro")})}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(std::regex_match(out[0]["output_lot_number"].get<std::string>(), std::regex("S\\d{14}(-\\d+)?")));
  EXPECT_TRUE(std::regex_match(out[1]["output_lot_number"].get<std::string>(), std::regex("L\\d{14}(-\\d+)?")));
  EXPECT_TRUE(std::regex_match(out[2]["output_lot_number"].get<std::string>(), std::regex("L\\d{14}(-\\d+)?")));
  // Two lots of the same kind from one plan may share the letter and the 14 digits; the optional
  // suffix in the patterns leaves room to tell them apart.
  EXPECT_NE(out[1]["output_lot_number"], out[2]["output_lot_number"]);
}

TEST_F(GastronomyTest, TheUserThenTheCompanyAreCheckedAndAnEmptyPlanAnswersAnEmptyList) {
  const int64_t r = add_recipe("Ragù");
  const Json plan = Json::array({plan_item(r)});
  // With a user and a company in place, an empty plan is a success and not a refusal.
  EXPECT_EQ(ok("produce_dishes", {{"items", Json::array()}}), Json::array());
  EXPECT_NE(err("produce_dishes", {{"items", Json::object()}}).get<std::string>().find("invalid args `items`"),
            std::string::npos);
  Json no_type = plan;
  no_type[0].erase("food_type");
  EXPECT_EQ(err("produce_dishes", {{"items", no_type}}),
            Json("invalid args `items` for command `produce_dishes`: missing field `food_type`"));

  // The empty plan that succeeded above is now refused, so the company is checked even when there
  // is nothing to produce. After the logout both are missing and the user's message comes back,
  // which fixes the order of the two checks.
  exec("DELETE FROM configurations WHERE key = 'company_id'");
  EXPECT_EQ(err("produce_dishes", {{"items", Json::array()}}), (Json{{"message", "Nessuna company memorizzata"}}));
  logout();
  EXPECT_EQ(err("produce_dishes", {{"items", plan}}), (Json{{"message", "Nessun utente autenticato"}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batches"), 0);
}

TEST_F(GastronomyTest, APlanWhoseSecondItemFailsLeavesEverythingAsBefore) {
  today("2024-02-27");
  const int64_t flour = add_food("Farina");
  const int64_t lot = add_lot(flour, "F1", "2024-06-01", 10);
  const int64_t bread = add_recipe("Pane", 1, std::nullopt, std::nullopt, std::nullopt, 2);
  add_component(bread, flour, 2);
  const auto before = counts();

  // A recipe that does not exist.
  Json missing = err("produce_dishes", {{"items", Json::array({plan_item(bread), plan_item(99), plan_item(bread)})}});
  // The first dish is valid and comes before the unknown recipe, so unchanged counts and stock
  // show that its work was undone, or not begun.
  EXPECT_EQ(missing, (Json{{"message", "Ricetta 99 non trovata"}}));
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(stock(lot), 10);

  // A refusal inside the production: the second dish needs more flour than is left.
  Json shortage = err("produce_dishes", {{"items", Json::array({plan_item(bread, 3), plan_item(bread, 3)})}});
  // Each dish needs 3 x 2 = 6 of the 10 in stock. The first would leave 4, so the second is the
  // one that falls short, and the first one's 6 must be back in the lot afterwards.
  EXPECT_NE(shortage["message"].get<std::string>().find("Farina"), std::string::npos) << shortage;
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(stock(lot), 10);

  // The same plan, made to fit, is produced whole.
  Json out = ok("produce_dishes", {{"items", Json::array({plan_item(bread, 3), plan_item(bread, 2)})}});
  EXPECT_EQ(out.size(), 2u);
  // 6 for the first dish and 2 x 2 = 4 for the second use exactly 10: a lot may be drawn down to
  // zero.
  EXPECT_EQ(stock(lot), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batches"), before[0] + 2);
}

}  // namespace
}  // namespace mirelva::test
