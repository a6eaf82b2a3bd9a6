// Foods and allergens, through the dispatcher.
#include <functional>

#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Drives the food and allergen commands against seeded tables, checking JSON answers, log text and
// the rows left behind. Foods are inserted by SQL through add_food, edited with payloads built by
// food(), then read back through get_foods or direct queries. A refused command is therefore
// judged by its exact text and also by rows that must not have moved. Seeded foods use unit 1 and
// producer 1 while edits carry unit 2 and producer 2, which tells an applied field from an
// untouched one. The text below is the answer expected for each of the four references that block
// a removal.
constexpr const char* kInUse =
    "Impossibile eliminare questo alimento: risulta utilizzato in lotti, ricette o produzioni. Rimuovi prima i "
    "relativi riferimenti.";

class FoodTest : public DispatcherTest {
 protected:
  // Insertion order matters: add_food and food() name these rows by literal ids 1 and 2, so a unit
  // or company inserted ahead of them would shift what the foods point at.
  void SetUp() override {
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('u1', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('u2', 'Litro', 'l', 'volume')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Mulino')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Caseificio')");
  }
  // Goes straight to the table, past the command's validation. The new id is read as MAX(id),
  // which holds while ids keep rising. Country 'IT' and price 2.5 are the values later tests
  // expect to find unchanged.
  int64_t add_food(const std::string& gtin, const std::string& name, int64_t producer = 1) {
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country, "
        "purchase_price) VALUES (?, ?, 1, 1, ?, 'IT', 2.5)",
        gtin, name, producer);
    return scalar("SELECT MAX(id) FROM foods");
  }
  // Unit, producer, country and price differ from what add_food stores, so reading any of them
  // back shows whether the edit was applied.
  static Json food(int64_t id, const std::string& gtin, const std::string& name, std::vector<Json> allergens = {}) {
    return Json{{"id", id},
                {"gtin", gtin},
                {"name", name},
                {"default_unit_of_measure_id", 2},
                {"category_id", 1},
                {"producer_id", 2},
                {"country", "FR"},
                {"description", "desc"},
                {"shelf_life_days", 10},
                {"storage_min_temp", 0},
                {"storage_max_temp", 4.5},
                {"purchase_price", 99.0},
                {"allergens", allergens}};
  }
  // The id is what the tests follow into food_allergens; the name is a filler that matches no
  // catalogue entry checked here.
  static Json allergen(int64_t id) { return Json{{"id", id}, {"name", "x"}, {"category", ""}, {"note", ""}}; }
};

// Byte order puts capitals before small letters, so "Zucchero" precedes "avena", and "Èrba" comes
// last because its first UTF-8 byte is above the ASCII range.
TEST_F(FoodTest, ListCarriesAllergensAndSortsNamesByteByByte) {
  EXPECT_EQ(ok("get_foods"), Json::array());
  int64_t a = add_food("100", "avena");
  int64_t b = add_food("200", "Burro");
  int64_t c = add_food("300", "Zucchero");
  add_food("400", "Èrba");
  add_food("500", "Burro di arachidi");
  // An inactive, internally produced food still has to appear among the five names, so the list
  // filters on neither flag.
  exec("UPDATE foods SET internal_production = 1, active = 0 WHERE id = ?", c);
  // Allergen 7 goes in before 1 for the same food, yet the answer must give 1 first: the order is
  // not that of insertion.
  exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, 7), (?, 1), (?, 8)", b, b, a);

  Json list = ok("get_foods");
  std::vector<std::string> names;
  for (const auto& f : list) names.push_back(f["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Burro", "Burro di arachidi", "Zucchero", "avena", "Èrba"}));
  const Json& burro = list[0];
  // Comparing keys in sequence pins their order as well as their presence, and shows that the two
  // flags set above are not sent out.
  std::vector<std::string> keys;
  for (auto it = burro.begin(); it != burro.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "gtin", "name", "default_unit_of_measure_id", "category_id",
                                            "producer_id", "country", "description", "shelf_life_days",
                                            "storage_min_temp", "storage_max_temp", "purchase_price", "allergens"}));
  ASSERT_EQ(burro["allergens"].size(), 2u);
  EXPECT_EQ(burro["allergens"][0], (Json{{"id", 1},
                                         {"name", "Glutine"},
                                         {"category", "Cereali"},
                                         {"note",
                                          "Cereali contenenti glutine (grano, segale, orzo, avena, farro, "
                                          "kamut) e prodotti derivati"}}));
  EXPECT_EQ(burro["allergens"][1]["id"], 7);
  EXPECT_EQ(burro["purchase_price"], 2.5);
  EXPECT_TRUE(burro["description"].is_null());
  EXPECT_EQ(list[1]["allergens"], Json::array());
}

// The third case breaks two rules at once, a two-character barcode and an empty name, and the
// name's message must win. In the second, " 12 " has four characters but two after trimming, so
// the minimum of three applies to the trimmed text.
TEST_F(FoodTest, UpdateValidatesInOrder) {
  int64_t id = add_food("111", "Farina");
  struct Case {
    Json food;
    std::string answer;
  };
  std::vector<Case> cases = {
      {food(id, "111", "  \t"), "La denominazione dell'alimento è obbligatoria"},
      {food(id, " 12 ", "Farina"), "Il codice a barre dell'alimento deve contenere almeno 3 caratteri"},
      {food(id, "12", ""), "La denominazione dell'alimento è obbligatoria"},
      {[&] {
         Json f = food(id, "111", "Farina");
         f["producer_id"] = 0;
         return f;
       }(),
       "Seleziona il produttore/fornitore dell'alimento"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("update_outer_food", {{"food", c.food}}), Json(c.answer)) << c.food.dump();
  EXPECT_TRUE(logged("update_outer_food error: Validation("));
  // The payloads carried "FR", so "IT" shows that no refused edit reached the row.
  EXPECT_EQ(text("SELECT country FROM foods WHERE id = ?", id), "IT");

  // An absent list fails while the arguments are decoded, with a different form of message from
  // the validation errors; an empty list is accepted and means no allergens.
  Json no_allergens = food(id, "111", "Farina");
  no_allergens.erase("allergens");
  EXPECT_EQ(err("update_outer_food", {{"food", no_allergens}}),
            Json("invalid args `food` for command `update_outer_food`: missing field `allergens`"));
}

TEST_F(FoodTest, UpdateRewritesTheFoodAndItsAllergensButNotThePrice) {
  int64_t id = add_food("111", "Farina");
  exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, 3)", id);
  // Allergen 3 was stored beforehand. Finding exactly 1 and 7 afterwards means the old set was
  // replaced, not added to.
  EXPECT_EQ(ok("update_outer_food", {{"food", food(id, " 999 ", "Farina 00", {allergen(7), allergen(1)})}}),
            Json(nullptr));
  Json f = ok("get_foods")[0];
  EXPECT_EQ(f["gtin"], "999") << "stored without the blanks a scanner adds";
  EXPECT_EQ(f["name"], "Farina 00");
  EXPECT_EQ(f["default_unit_of_measure_id"], 2);
  EXPECT_EQ(f["producer_id"], 2);
  EXPECT_EQ(f["country"], "FR");
  EXPECT_EQ(f["storage_max_temp"], 4.5);
  EXPECT_EQ(f["purchase_price"], 2.5) << "the price is not the food edit's";
  ASSERT_EQ(f["allergens"].size(), 2u);
  EXPECT_EQ(f["allergens"][0]["id"], 1);
  EXPECT_EQ(f["allergens"][1]["id"], 7);

  // The food now holds barcode 999 itself, so this edit also shows that its own row does not count
  // as a duplicate.
  EXPECT_EQ(ok("update_outer_food", {{"food", food(id, "999", "Farina 00")}}), Json(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM food_allergens WHERE food_id = ?", id), 0);
}

TEST_F(FoodTest, BarcodeHeldByAnotherFoodIsRefusedWithTrimmedComparison) {
  int64_t a = add_food("8001", "Farina");
  int64_t b = add_food("8002", "Zucchero");
  // Allergen 5 is a marker: each edit below sends allergen 1, so a 5 still in place after a
  // refusal means the allergen rows were not rewritten.
  exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, 5)", b);
  struct Case {
    std::string gtin;
    bool refused;
  };
  // The first three equal food a's barcode once trimmed, the next two are b's own, and "80011"
  // shows that the whole code is compared, not a prefix.
  for (const auto& c : std::vector<Case>{
           {"8001", true}, {" 8001 ", true}, {"8001\t", true}, {"8002", false}, {" 8002", false}, {"80011", false}}) {
    auto r = call("update_outer_food", {{"food", food(b, c.gtin, "Zucchero", {allergen(1)})}});
    if (c.refused) {
      ASSERT_FALSE(r.has_value()) << c.gtin;
      // The message quotes the barcode as it was sent, blanks included, although the comparison
      // used the trimmed form.
      EXPECT_EQ(r.error(), Json("Esiste già un alimento con il codice a barre '" + c.gtin + "'"));
      EXPECT_EQ(scalar("SELECT allergen_id FROM food_allergens WHERE food_id = ?", b), 5) << "nothing changed";
    } else {
      EXPECT_TRUE(r.has_value()) << c.gtin;
      // An accepted edit leaves a new barcode or allergen 1 behind; restoring both keeps the
      // following cases independent of it.
      exec("UPDATE foods SET gtin = '8002' WHERE id = ?", b);
      exec("DELETE FROM food_allergens WHERE food_id = ?", b);
      exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, 5)", b);
    }
  }
  // Two foods already sharing a barcode: the lowest id may keep it, the other may not.
  exec("UPDATE foods SET gtin = '8001' WHERE id = ?", b);
  EXPECT_TRUE(call("update_outer_food", {{"food", food(a, "8001", "Farina")}}).has_value());
  EXPECT_FALSE(call("update_outer_food", {{"food", food(b, "8001", "Zucchero")}}).has_value());
}

TEST_F(FoodTest, RemoveRefusesFoodsStillInUse) {
  int64_t user = login();
  exec("INSERT INTO recipe (identifier, name, default_unit_of_measure_id) VALUES ('R1', 'Impasto', 1)");
  int64_t recipe = scalar("SELECT MAX(id) FROM recipe");
  // Serves as the other end of the component rows, so the food under test can be tried as
  // component and as parent.
  int64_t base = add_food("9", "Base");
  int64_t free_food = add_food("1", "Libero");
  // Allergen rows belong to the food and do not count as use: the removal succeeds and takes them
  // along.
  exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, 1)", free_food);
  EXPECT_EQ(ok("remove_outer_food", {{"foodId", free_food}}), Json(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE id = ?", free_food), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM food_allergens WHERE food_id = ?", free_food), 0);
  // An id with no row gets the same null answer as a real removal.
  EXPECT_EQ(ok("remove_outer_food", {{"foodId", 4242}}), Json(nullptr));

  struct Case {
    std::string name;
    std::function<void(int64_t)> refer;  // writes a row naming the food
  };
  std::vector<Case> cases = {
      {"lotto",
       [&](int64_t id) {
         // The numbered parameter ?1 fills both the uuid and the food id, so two bound values
         // serve three places.
         exec(
             "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
             "VALUES ('u-' || ?1, 1, 'L1', ?1, 'incoming', 1, ?2)",
             id, user);
       }},
      {"ricetta",
       [&](int64_t id) {
         exec("INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (?, ?, 1)", recipe, id);
       }},
      {"componente",
       [&](int64_t id) {
         exec("INSERT INTO food_components (parent_food_id, component_food_id) VALUES (?, ?)", base, id);
       }},
      {"composto",
       [&](int64_t id) {
         exec("INSERT INTO food_components (parent_food_id, component_food_id) VALUES (?, ?)", id, base);
       }},
  };
  // A fresh food for each case carries a single reference, so the refusal can be put down to that
  // one table and column.
  for (const auto& c : cases) {
    int64_t id = add_food(c.name, c.name);
    c.refer(id);
    EXPECT_EQ(err("remove_outer_food", {{"foodId", id}}), Json(kInUse)) << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE id = ?", id), 1);
  }
  EXPECT_TRUE(logged("remove_outer_food error: Validation("));
}

TEST_F(FoodTest, AllergenCatalogueIsShippedAndOrderedByName) {
  Json list = ok("get_allergens");
  ASSERT_EQ(list.size(), 14u);
  EXPECT_EQ(list[0]["name"], "Anidride solforosa e solfiti");
  // The strict comparison also rules out two allergens with the same name.
  for (size_t i = 1; i < list.size(); ++i)
    EXPECT_LT(list[i - 1]["name"].get<std::string>(), list[i]["name"].get<std::string>());
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "category", "note"}));

  exec("DELETE FROM allergens");
  // One known row shows that a NULL note comes out as JSON null, not as an empty string.
  exec("INSERT INTO allergens (id, name, category, note) VALUES (1, 'Uno', 'Cat', NULL)");
  EXPECT_EQ(ok("get_allergens"), Json::parse(R"([{"id":1,"name":"Uno","category":"Cat","note":null}])"));
  // Dropping the table forces a genuine read failure: the caller gets a general sentence and the
  // database detail goes to the log.
  exec("DROP TABLE allergens");
  EXPECT_EQ(err("get_allergens"), Json("Si è verificato un errore di lettura nella base di dati"));
  EXPECT_TRUE(logged("Failed to load get_allergens: Database("));
}

}  // namespace
}  // namespace mirelva::test
