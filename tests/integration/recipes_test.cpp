// Recipes through the dispatcher on a real temporary database: the payload reader, creation and
// update read back, the recipe lists, the process lookups, the ingredients offered for a recipe
// and the deletion.
#include <ctime>

#include "support/dispatcher_fixture.h"
#include "util/time_text.h"

namespace mirelva::test {
namespace {

// Sends the recipe commands by name through the dispatcher fixture and checks the answers against
// the rows and log lines they leave behind. Each test starts from the same seed: a logged-in
// admin, the units and one supplier. Foods and lots are then written directly with SQL, while
// recipe() supplies a complete payload that the cases alter. `ok` takes the answer of a command
// that must succeed, `err` the error of one that must fail, and `call` leaves both outcomes open.
// Many ids are written as literals, so the order of the inserts within a test matters.
constexpr const char* kMissing = "La ricetta specificata non esiste";

class RecipesTest : public DispatcherTest {
 protected:
  // The base set-up has to run first, since the login and the inserts need its database. add_food
  // and add_lot refer to units and companies by fixed numbers, so these rows must exist before a
  // test uses them.
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    add_kg_and_pieces();
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Fornitore Uno')");
  }
  // A food; a unit id that names no row is written with the keys off, on one connection.
  int64_t add_food(const std::string& name, const std::string& gtin = "8000", int64_t unit = 1) {
    // SQLite keeps foreign_keys and last_insert_rowid per connection. With a second connection the
    // insert could still be checked, or the id returned could belong to another insert.
    auto c = db.state->pool->acquire();
    EXPECT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF"));
    EXPECT_TRUE((*c)->execute(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) VALUES (?, ?, ?, 1, 1)",
        gtin, name, unit));
    // The keys go back on before the connection is released; otherwise its next user would write
    // without foreign key checks.
    EXPECT_TRUE((*c)->execute("PRAGMA foreign_keys = ON"));
    return (*c)->last_insert_rowid();
  }
  // Writes a lot and the one movement that gives it stock, and returns the lot's id. The expiry is
  // stored as given, so "" is an empty text and not NULL. MAX(id) finds the new lot because
  // nothing else inserts lots between the two statements.
  int64_t add_lot(int64_t food, const std::string& number, const std::string& expiry, double quantity,
                  int64_t status = 1) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES ('9d6f3a52-0000-4000-8000-000000000001', 1, ?, ?, 'incoming', ?, 1, ?, ?)",
        number, food, expiry, status, user);
    int64_t lot = scalar("SELECT MAX(id) FROM lots");
    // The lot row holds no quantity; what is in stock comes from the movements, so a lot without
    // this row would count as empty.
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, created_by) VALUES (?, 'incoming', ?, 1, '2026-01-01 08:00:00', 1, ?)",
        lot, quantity, user);
    return lot;
  }
  // A payload with every key; `extra` replaces or adds keys.
  Json recipe(Json extra = Json::object()) {
    Json r = {{"id", 0},
              {"name", "Pane"},
              {"gtin", "2001"},
              {"default_unit_of_measure_id", 1},
              {"description", "Pane casereccio"},
              {"shelf_life_days", 3},
              {"storage_min_temp", 2.5},
              {"storage_max_temp", 8},
              {"sale_price", 4.2},
              {"components", Json::array()},
              {"allergen_ids", Json::array()},
              {"process_params", nullptr}};
    // Replacement works on top-level keys: passing {"components", [...]} swaps the whole array. A
    // key cannot be removed this way; tests that need it absent call erase on the result.
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return r;
  }
  // The local date, shifted by whole days of 86400 seconds, in the year-first form whose text
  // order is also date order. today(-1) gives yesterday.
  static std::string today(int days = 0) { return util::format_local(std::time(nullptr) + days * 86400, "%Y-%m-%d"); }

  // The admin from SetUp. It keeps this id when a test later logs in someone else, so it can be
  // compared with created_by.
  int64_t user = 0;
};

// ---------------------------------------------------------------------------- payload reading

TEST_F(RecipesTest, PayloadReadingFormsAndRefusals) {
  // The component payloads below name this food by its literal id, 1.
  add_food("Farina");
  const Json component = {{"food_id", 1}, {"quantity", 2}, {"unit_of_measure_id", 1}};
  // The same twelve fields by position, in the order recipe() lists them: id, name, gtin, unit,
  // five optional values left null, then components, allergen ids and process parameters.
  const Json as_array = Json::array({0, "Pane", "", 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     Json::array({component}), Json::array({3}), nullptr});
  // `error` holds just the part after the common prefix; the loop puts "invalid args `recipe` for
  // command `create_recipe`: " in front of it.
  struct Case {
    std::string name;
    Json recipe;
    std::string error;  // "" when accepted
  };
  auto without = [&](const std::string& key) {
    Json r = recipe();
    r.erase(key);
    return r;
  };
  // Twelve elements less the last one make eleven, and one more null makes thirteen. Both lengths
  // are refused, but with different texts: the short array is told the expected count, the long
  // one that fewer elements were expected.
  Json eleven = as_array;
  eleven.erase(eleven.size() - 1);
  Json thirteen = as_array;
  thirteen.push_back(nullptr);
  // A component may also come by position, and then needs all three values. Here food_id and
  // quantity are given and the unit is left out.
  Json component_array = recipe({{"components", Json::array({Json::array({1, 0.5})})}});
  // The first five cases are accepted and each stores a recipe, which the count after the loop
  // relies on. Note the pairs: a gtin may be empty but not null, and sale_price may be absent but
  // name may not. Errors inside a component or the process parameters surface under the same
  // `recipe` prefix, without a path to the nested field.
  const std::vector<Case> cases = {
      {"object", recipe({{"components", Json::array({component})}}), ""},
      {"array of twelve", as_array, ""},
      {"unknown keys skipped", recipe({{"allergens", Json::array({"x"})}, {"anything", {{"a", 1}}}}), ""},
      {"optional keys absent", without("sale_price"), ""},
      {"empty gtin", recipe({{"gtin", ""}}), ""},
      {"array of eleven", eleven, "invalid length 11, expected struct RecipeDto with 12 elements"},
      {"array of thirteen", thirteen, "invalid length 13, expected fewer elements in array"},
      {"not an object", Json("Pane"), "invalid type: string \"Pane\", expected struct RecipeDto"},
      {"missing name", without("name"), "missing field `name`"},
      {"missing allergen_ids", without("allergen_ids"), "missing field `allergen_ids`"},
      {"gtin null", recipe({{"gtin", nullptr}}), "invalid type: null, expected a string"},
      {"fractional id", recipe({{"id", 3.5}}), "invalid type: floating point `3.5`, expected i64"},
      {"unit as text", recipe({{"default_unit_of_measure_id", "4"}}), "invalid type: string \"4\", expected i64"},
      {"component without unit", recipe({{"components", Json::array({{{"food_id", 1}, {"quantity", 1}}})}}),
       "missing field `unit_of_measure_id`"},
      {"short component array", component_array,
       "invalid length 2, expected struct RecipeComponentDto with 3 elements"},
      {"process param mistyped", recipe({{"process_params", {{"porzioni", 1.5}}}}),
       "invalid type: floating point `1.5`, expected i64"},
      {"process params of ten", recipe({{"process_params", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}}),
       "invalid length 10, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = call("create_recipe", {{"recipe", c.recipe}});
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error().dump());
    } else {
      // An ASSERT and not an EXPECT, because the next line reads the error, which exists only when
      // the call failed.
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), Json("invalid args `recipe` for command `create_recipe`: " + c.error)) << c.name;
    }
  }
  // One row for each accepted case: object, array of twelve, unknown keys, absent optional key and
  // empty gtin. A refused payload that still stored something would raise the count above 5.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe"), 5);
  EXPECT_FALSE(logged("create_recipe error")) << "an unreadable payload writes no line";

  // A key given twice, at the top of the payload or inside a component.
  auto dup = call_text("update_recipe", R"({"recipe": {"id": 1, "name": "A", "name": "B"}})");
  // The payload goes in as raw text because a Json object holds one value per key and could not
  // carry `name` twice.
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), Json("invalid args `recipe` for command `update_recipe`: duplicate field `name`"));
  // This payload also lacks name, gtin and the rest, yet the repeated key is what gets reported:
  // reading stops at the duplicate before absent fields are looked for.
  dup = call_text("create_recipe", R"({"recipe": {"components": [{"food_id": 1, "food_id": 2}]}})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), Json("invalid args `recipe` for command `create_recipe`: duplicate field `food_id`"));
  // Without the argument altogether the answer has another form, with no "invalid args" prefix.
  EXPECT_EQ(err("create_recipe"), Json("command create_recipe missing required key recipe"));

  // Absent and null optional fields read alike; an empty process object gives nine nones; an
  // integer quantity is a number.
  Json a = ok("create_recipe", {{"recipe", without("process_params")}});
  Json b = ok("create_recipe", {{"recipe", recipe({{"process_params", Json::object()}})}});
  // The two recipes are separate rows, so their ids must go before the rest can be compared as a
  // whole.
  a.erase("id");
  b.erase("id");
  EXPECT_EQ(a, b);
  Json c = ok("create_recipe", {{"recipe", as_array}});
  // Compared as text because Json treats 2 and 2.0 as equal; the dump shows that the integer sent
  // comes back as a floating point number.
  EXPECT_EQ(c["components"][0]["quantity"].dump(), "2.0");
}

// A component quantity must be a finite number above zero, on creation and on update alike; a
// refused payload writes nothing and leaves the stored recipe as it was.
TEST_F(RecipesTest, ComponentQuantitiesMustBeFiniteAndAboveZero) {
  add_food("Farina");
  // The target of the updates below. It starts with a single component, so a replaced set is
  // visible as a different row count.
  const Json stored =
      ok("create_recipe",
         {{"recipe",
           recipe({{"components", Json::array({{{"food_id", 1}, {"quantity", 2}, {"unit_of_measure_id", 1}}})}})}});
  // A plain sentence without the "invalid args" prefix: the payload was readable, and the refusal
  // comes from a rule about its values.
  const std::string refusal = "La quantità di ogni ingrediente della ricetta deve essere un numero maggiore di zero.";
  struct Case {
    const char* name;
    Json quantity;
    bool accepted;
  };
  // The accepted range is above 0 and up to 1e9 inclusive: 1e9 passes, 1.5e9 does not, and 1e308
  // is refused although it is finite. The order counts too. The accepted cases come last, so the
  // stored recipe ends with the two components of "at the cap", which is the 2 expected after the
  // loop.
  const std::vector<Case> cases = {
      {"negative", -1, false},         {"zero", 0, false},    {"huge", 1e308, false},
      {"above the cap", 1.5e9, false}, {"tiny", 0.001, true}, {"at the cap", 1e9, true},
  };
  for (const auto& c : cases) {
    // The tested quantity sits in the second component, behind a valid one. A check that looked at
    // the first component alone, or ran while rows were being written, would show up here.
    const Json comps = Json::array({{{"food_id", 1}, {"quantity", 1}, {"unit_of_measure_id", 1}},
                                    {{"food_id", 1}, {"quantity", c.quantity}, {"unit_of_measure_id", 1}}});
    // Taken anew in each round, because the accepted cases add recipes of their own.
    const int64_t before = scalar("SELECT COUNT(*) FROM recipe");
    auto created = call("create_recipe", {{"recipe", recipe({{"components", comps}})}});
    Json upd = recipe({{"id", stored["id"]}, {"components", comps}});
    auto updated = call("update_recipe", {{"recipe", upd}});
    if (c.accepted) {
      EXPECT_TRUE(created.has_value()) << c.name;
      EXPECT_TRUE(updated.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(created.has_value()) << c.name;
    EXPECT_EQ(created.error(), Json(refusal)) << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe"), before) << c.name;
    ASSERT_FALSE(updated.has_value()) << c.name;
    EXPECT_EQ(updated.error(), Json(refusal)) << c.name;
  }
  // The last refused update left the accepted components in place.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_foods WHERE recipe_id = ?", stored["id"].get<int64_t>()), 2);
  // Looks across all recipes, the newly created ones included, for a quantity outside the range.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_foods WHERE food_quantity <= 0 OR food_quantity > 1e9"), 0);
}

// ---------------------------------------------------------------------------- create and read

TEST_F(RecipesTest, CreateAnswersTheRecipeReadBack) {
  // Inserted in the order Sale, Farina, Lievito, which is neither the payload's order nor the
  // alphabetical one, so the sorting of the answer cannot come about by chance. Sale has unit 2
  // and no barcode; Lievito has unit 99, which names no row.
  int64_t salt = add_food("Sale", "", 2);
  int64_t flour = add_food("Farina", "8001");
  int64_t gone_unit = add_food("Lievito", "8002", 99);
  // The components come by food name, the allergens by name; an id that names no allergen is
  // stored but not listed.
  Json payload =
      recipe({{"id", 7},
              {"components", Json::array({{{"food_id", salt}, {"quantity", 0.02}, {"unit_of_measure_id", 9}},
                                          {{"food_id", gone_unit}, {"quantity", 0.01}, {"unit_of_measure_id", 1}},
                                          {{"food_id", flour}, {"quantity", 1}, {"unit_of_measure_id", 1}}})},
              {"allergen_ids", Json::array({7, 1, 999})},
              {"process_params",
               {{"porzioni", 8}, {"tipo_cottura_id", 2}, {"tecnica_cottura_id", 99}, {"lievitazione_ore", 2.5}}}});
  Json r = ok("create_recipe", {{"recipe", payload}});
  // The order of the keys is checked along with their names. Compared with the payload, the unit's
  // name and symbol are added, and `allergens` with names takes the place of `allergen_ids`.
  EXPECT_EQ(keys(r),
            (std::vector<std::string>{"id", "name", "gtin", "default_unit_of_measure_id", "um_name", "um_symbol",
                                      "description", "shelf_life_days", "storage_min_temp", "storage_max_temp",
                                      "sale_price", "components", "allergens", "process_params"}));
  EXPECT_EQ(r["id"], 1) << "the payload's id is not used";
  EXPECT_EQ(r["um_name"], "Chilogrammo");
  // 8 was sent as an integer and is answered as a floating point number; the text comparison is
  // what tells the two apart.
  EXPECT_EQ(r["storage_max_temp"].dump(), "8.0");
  // Stops the test on a wrong size, since the lines below index up to element 2.
  ASSERT_EQ(r["components"].size(), 3u);
  EXPECT_EQ(r["components"][0], (Json{{"food_id", flour},
                                      {"food_name", "Farina"},
                                      {"gtin", "8001"},
                                      {"quantity", 1.0},
                                      {"unit_of_measure_id", 1},
                                      {"um_name", "Chilogrammo"},
                                      {"um_symbol", "kg"}}));
  EXPECT_EQ(r["components"][1]["food_name"], "Lievito");
  EXPECT_EQ(r["components"][1]["um_name"], "") << "a food whose unit is gone";
  EXPECT_EQ(r["components"][2]["gtin"], "") << "a food without barcode";
  EXPECT_EQ(r["components"][2]["unit_of_measure_id"], 2) << "the food's own unit, not the payload's";
  EXPECT_EQ(r["allergens"], Json::parse(R"([{"allergen_id":1,"name":"Glutine"},)"
                                        R"({"allergen_id":7,"name":"Latte"}])"));
  // Twelve keys from nine fields: the three ids tipo_cottura_id, categoria_menu_id and
  // tecnica_cottura_id are each followed by a looked-up name.
  EXPECT_EQ(keys(r["process_params"]),
            (std::vector<std::string>{"maturazione_ore", "pastorizzazione_celsius", "idratazione_percentuale",
                                      "lievitazione_ore", "temperatura_forno_celsius", "tipo_cottura_id",
                                      "tipo_cottura_name", "porzioni", "categoria_menu_id", "categoria_menu_name",
                                      "tecnica_cottura_id", "tecnica_cottura_name"}));
  EXPECT_EQ(r["process_params"]["tipo_cottura_name"], "Cotto");
  EXPECT_EQ(r["process_params"]["tecnica_cottura_id"], 99);
  EXPECT_EQ(r["process_params"]["tecnica_cottura_name"], nullptr) << "an id that names no technique";
  EXPECT_EQ(r["process_params"]["lievitazione_ore"], 2.5);
  EXPECT_EQ(r["process_params"]["maturazione_ore"], nullptr);

  // Stored: a generated identifier (never answered), the acting user, three components.
  auto identifier = text("SELECT identifier FROM recipe WHERE id = 1");
  // The text is dereferenced next, so a missing row has to end the test here.
  ASSERT_TRUE(identifier);
  EXPECT_EQ(identifier->size(), 15u);
  EXPECT_EQ(identifier->front(), 'R');
  EXPECT_EQ(r.dump().find("identifier"), std::string::npos);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe WHERE created_by = ? AND updated_by = ?", user, user), 1);
  // Three rows against two allergens listed above: 999 is kept in the table and drops out when the
  // names are looked up.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_allergens WHERE recipe_id = 1"), 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 0) << "recipe writes add no audit row";

  // The same answer by id and in the list; a recipe without anything answers twelve nulls.
  EXPECT_EQ(ok("get_recipe_by_id", {{"recipeId", 1}}), r);
  // process_params is null in this payload, yet the answer holds an object with all twelve keys,
  // so a reader of the answer can rely on them being there.
  Json bare = ok("create_recipe", {{"recipe", recipe({{"name", "Acqua"}, {"description", nullptr}})}});
  EXPECT_EQ(bare["components"], Json::array());
  EXPECT_EQ(bare["allergens"], Json::array());
  EXPECT_EQ(bare["description"], nullptr);
  ASSERT_EQ(bare["process_params"].size(), 12u);
  for (const auto& [k, v] : bare["process_params"].items()) EXPECT_EQ(v, nullptr) << k;
  // Acqua has id 2 and Pane id 1, so finding Acqua first shows that the list goes by name and not
  // by id.
  Json list = ok("get_recipes");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], bare) << "by name";
  EXPECT_EQ(list[1], r);

  // A recipe whose unit row is missing keeps its id and answers empty names.
  exec("UPDATE recipe SET default_unit_of_measure_id = 42 WHERE id = 2");
  // Unit 42 names no row. The recipe must still be found, which a read that required a matching
  // unit would not do.
  Json orphan = ok("get_recipe_by_id", {{"recipeId", 2}});
  EXPECT_EQ(orphan["default_unit_of_measure_id"], 42);
  EXPECT_EQ(orphan["um_name"], "");
  EXPECT_EQ(orphan["um_symbol"], "");

  // The caller gets the bare sentence, while the log line wraps it in its error kind, Validation.
  EXPECT_EQ(err("get_recipe_by_id", {{"recipeId", 999999}}), Json(kMissing));
  EXPECT_TRUE(logged("get_recipe_by_id error: Validation(\"La ricetta specificata non esiste\")"));
}

// An update carries the whole recipe, not a set of changes. The test stores a full recipe,
// overwrites it as a second user, empties it, and then tries the refusals against the emptied
// tables, so each stage depends on the one before.
TEST_F(RecipesTest, UpdateReplacesComponentsAndAllergensWhole) {
  int64_t flour = add_food("Farina");
  int64_t water = add_food("Acqua");
  Json created =
      ok("create_recipe",
         {{"recipe",
           recipe({{"components", Json::array({{{"food_id", flour}, {"quantity", 1}, {"unit_of_measure_id", 1}}})},
                   {"allergen_ids", Json::array({1})},
                   {"process_params", {{"porzioni", 4}}}})}});
  // Kept from before the update to show that the generated identifier survives it.
  const auto identifier = text("SELECT identifier FROM recipe WHERE id = 1");
  // A second user takes over the session, so that created_by and updated_by can be told apart
  // afterwards.
  const int64_t other = login("admin", "luigi");

  Json changed =
      recipe({{"id", 1},
              {"name", "Pane nuovo"},
              {"components", Json::array({{{"food_id", water}, {"quantity", 0.6}, {"unit_of_measure_id", 1}},
                                          {{"food_id", water}, {"quantity", 0.1}, {"unit_of_measure_id", 1}}})},
              {"allergen_ids", Json::array({5})}});
  // Both keys had stored values, 4.2 and porzioni 4. Leaving them out must clear those values, not
  // keep them.
  changed.erase("sale_price");
  changed.erase("process_params");
  Json r = ok("update_recipe", {{"recipe", changed}});
  EXPECT_EQ(r["name"], "Pane nuovo");
  EXPECT_EQ(r["sale_price"], nullptr) << "a key the page does not send is stored as NULL";
  EXPECT_EQ(r["process_params"]["porzioni"], nullptr);
  ASSERT_EQ(r["components"].size(), 2u) << "the same food twice is two rows";
  // Allergen 1 is gone and 5 has taken its place; merging the two sets would give two entries.
  EXPECT_EQ(r["allergens"].size(), 1u);
  EXPECT_EQ(r["allergens"][0]["allergen_id"], 5);
  EXPECT_EQ(text("SELECT identifier FROM recipe WHERE id = 1"), identifier);
  EXPECT_EQ(scalar("SELECT updated_by FROM recipe WHERE id = 1"), other);
  EXPECT_EQ(scalar("SELECT created_by FROM recipe WHERE id = 1"), user);
  // updated_at is the database's UTC time.
  auto updated = text("SELECT updated_at FROM recipe WHERE id = 1");
  ASSERT_TRUE(updated);
  // The first ten characters are the date. It is compared with the UTC date because today() is
  // local and may name another day around midnight.
  EXPECT_EQ(updated->substr(0, 10), util::format_utc(std::time(nullptr), "%Y-%m-%d"));

  // Empty sets leave the recipe without components and allergens.
  r = ok("update_recipe", {{"recipe", recipe({{"id", 1}})}});
  EXPECT_EQ(r["components"], Json::array());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_allergens"), 0);

  // Id 0 and an id with no recipe: refused, nothing written anywhere.
  const Json with_parts =
      recipe({{"components", Json::array({{{"food_id", flour}, {"quantity", 1}, {"unit_of_measure_id", 1}}})},
              {"allergen_ids", Json::array({1})}});
  // Both refused updates carry a component and an allergen. As the previous update emptied both
  // tables, any part written before the refusal would show in the counts below.
  Json zero = with_parts;
  zero["id"] = 0;
  EXPECT_EQ(err("update_recipe", {{"recipe", zero}}), Json("ID ricetta non valido per l'aggiornamento"));
  // 0 has a message of its own, while 77 and -3 pass that check and fail as recipes that do not
  // exist.
  Json nobody = with_parts;
  nobody["id"] = 77;
  EXPECT_EQ(err("update_recipe", {{"recipe", nobody}}), Json(kMissing));
  nobody["id"] = -3;
  EXPECT_EQ(err("update_recipe", {{"recipe", nobody}}), Json(kMissing));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_foods"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_allergens"), 0);
  // "Pane" comes from the emptying update, which used the default payload; a refused update has
  // not touched it.
  EXPECT_EQ(text("SELECT name FROM recipe WHERE id = 1"), "Pane");
  EXPECT_TRUE(logged("update_recipe error: Validation(\"ID ricetta non valido per l'aggiornamento\")"));

  // Logged out: refused after the payload is read, nothing written.
  logout();
  EXPECT_EQ(err("update_recipe", {{"recipe", recipe({{"id", 1}, {"name", "X"}})}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(err("create_recipe", {{"recipe", recipe()}}), Json("Nessun utente autenticato"));
  // Still logged out, yet the payload error is what comes back: reading the arguments comes before
  // the login check.
  EXPECT_EQ(err("create_recipe", {{"recipe", 5}}),
            Json("invalid args `recipe` for command `create_recipe`: invalid type: integer `5`, expected struct "
                 "RecipeDto"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe"), 1);
}

// Recipe, components and allergens have to be written as one unit. The failure is placed on the
// second component, when the recipe row and the first component have already gone in, so both must
// be undone.
TEST_F(RecipesTest, AFailingComponentInsertLeavesNothing) {
  add_food("Farina");
  // 7 lies within the allowed quantities, so the payload passes the command's own checks and fails
  // only when the database runs the insert.
  exec(
      "CREATE TRIGGER refuse_component BEFORE INSERT ON recipe_foods WHEN NEW.food_quantity = 7 "
      "BEGIN SELECT RAISE(ABORT, 'quantità rifiutata'); END");
  Json bad = recipe({{"components", Json::array({{{"food_id", 1}, {"quantity", 1}, {"unit_of_measure_id", 1}},
                                                 {{"food_id", 1}, {"quantity", 7}, {"unit_of_measure_id", 1}}})},
                     {"allergen_ids", Json::array({1})}});
  // The caller sees the general database text and not the trigger's message; the log line records
  // the failure as Database.
  EXPECT_EQ(err("create_recipe", {{"recipe", bad}}), Json(kReadError));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_foods"), 0);
  EXPECT_TRUE(logged("create_recipe error: Database("));
}

// ---------------------------------------------------------------------------- lookups

TEST_F(RecipesTest, LookupsBySortOrderNullFirstThenName) {
  // The shipped rows are removed so that the expected order rests on the four inserted here alone.
  exec("DELETE FROM cooking_types");
  exec(
      "INSERT INTO cooking_types (id, name, description, sort_order) VALUES (1, 'Zeta', 'z', 1), (2, 'Alfa', NULL, 1), "
      "(3, 'Senza ordine', NULL, NULL), (4, 'Primo', 'p', 0)");
  // Left empty on purpose: a lookup without rows answers an empty array, and its key stays in the
  // answer.
  exec("DELETE FROM cooking_techniques");
  Json l = ok("get_recipe_process_lookups");
  EXPECT_EQ(keys(l), (std::vector<std::string>{"cooking_types", "menu_categories", "cooking_techniques"}));
  // Traced by sort_order: NULL (id 3), then 0 (id 4), then the two with 1, where Alfa (id 2) comes
  // before Zeta (id 1) by name.
  EXPECT_EQ(l["cooking_types"], Json::parse(R"([{"id":3,"name":"Senza ordine"},{"id":4,"name":"Primo"},)"
                                            R"({"id":2,"name":"Alfa"},{"id":1,"name":"Zeta"}])"));
  EXPECT_EQ(l["menu_categories"].size(), 7u);
  EXPECT_EQ(l["menu_categories"][0], (Json{{"id", 1}, {"name", "Antipasti"}}));
  EXPECT_EQ(l["cooking_techniques"], Json::array());

  // Gets id 3 but comes first in the list, as categories go by name: bevanda, food, semi-food.
  exec("INSERT INTO food_categories (id, name, description) VALUES (3, 'bevanda', NULL)");
  Json cats = ok("get_food_categories");
  ASSERT_EQ(cats.size(), 3u);
  EXPECT_EQ(cats[0], (Json{{"id", 3}, {"name", "bevanda"}, {"description", nullptr}}));
  EXPECT_EQ(keys(cats[1]), (std::vector<std::string>{"id", "name", "description"}));
  EXPECT_EQ(cats[1]["name"], "food");
  EXPECT_EQ(cats[2]["name"], "semi-food");
}

// A lookup that cannot be read leaves the recipe's name null, but fails the lookup command.
TEST_F(RecipesTest, AFailingLookupIsDroppedByTheRecipeButFailsTheLookups) {
  // Uses two different lookups, of which one is broken below, so the other can be seen to keep
  // working.
  ok("create_recipe", {{"recipe", recipe({{"process_params", {{"tipo_cottura_id", 2}, {"categoria_menu_id", 3}}}})}});
  // After the renaming, queries on menu_categories fail in the database, while the recipe row
  // still holds its category id.
  exec("ALTER TABLE menu_categories RENAME TO menu_categories_away");
  Json r = ok("get_recipe_by_id", {{"recipeId", 1}});
  EXPECT_EQ(r["process_params"]["tipo_cottura_name"], "Cotto");
  EXPECT_EQ(r["process_params"]["categoria_menu_id"], 3);
  EXPECT_EQ(r["process_params"]["categoria_menu_name"], nullptr);
  EXPECT_EQ(ok("get_recipes")[0], r);
  // The cooking types could still be read, but this command answers all three lists or none.
  EXPECT_EQ(err("get_recipe_process_lookups"), Json(kReadError));
  EXPECT_TRUE(logged("get_recipe_process_lookups error: Database("));

  // A component read that fails fails the whole list.
  exec("ALTER TABLE recipe_foods RENAME TO recipe_foods_away");
  // Unlike a lookup name, components are part of the recipe, so a failed read is reported and not
  // answered as an empty list.
  EXPECT_EQ(err("get_recipes"), Json(kReadError));
  EXPECT_TRUE(logged("get_recipes error: Database("));
}

// ---------------------------------------------------------------------------- ingredients

TEST_F(RecipesTest, AvailableIngredientsCountTheLotsThatAreStillGood) {
  // With no foods stored the answer is an empty array and not an error.
  EXPECT_EQ(ok("get_available_ingredients"), Json::array());
  struct Lot {
    std::string number, expiry;
    double quantity;
    int64_t status = 1;
  };
  // What one food should answer, given its lots. `nearest` is null when no counted lot has a date.
  struct Case {
    std::string food;
    std::vector<Lot> lots;
    double quantity;
    Json nearest;
    bool expired;
  };
  const std::string yesterday = today(-1), tomorrow = today(1), now = today();
  // A lot expiring today still counts, so B gives 2 + 3 = 5. In C both lots are past, which leaves
  // 0 and sets the expired flag. In E the slashed date is counted and is nearest, as its text
  // sorts before "4000-01-01". F has future dates but other statuses: nothing is counted, yet it
  // is not expired. In G yesterday's lot is left out, 2 + 3 = 5 remain, and 2099-02-30 is answered
  // as stored although no such day exists.
  const std::vector<Case> cases = {
      {"A nessun lotto", {}, 0, nullptr, false},
      {"B oggi", {{"B1", now, 2}, {"B2", tomorrow, 3}}, 5, now, false},
      {"C scaduto", {{"C1", yesterday, 4}, {"C2", "2001-05-05", 1}}, 0, nullptr, true},
      {"D senza data", {{"D1", "", 6}}, 6, nullptr, false},
      {"E data con barre", {{"E1", "31/12/2000", 1}, {"E2", "4000-01-01", 2}}, 3, "31/12/2000", false},
      {"F stato diverso", {{"F1", tomorrow, 5, 2}, {"F2", tomorrow, 5, 3}, {"F3", tomorrow, 5, 4}}, 0, nullptr, false},
      {"G misto", {{"G1", yesterday, 1}, {"G2", "", 2}, {"G3", "2099-02-30", 3}}, 5, "2099-02-30", false},
  };
  for (const auto& c : cases) {
    // The names begin with A to G, so insertion order, ids 1 to 7 and the order of the answer
    // agree, and cases[i] can be compared with list[i].
    int64_t food = add_food(c.food);
    for (const auto& l : c.lots) add_lot(food, l.number, l.expiry, l.quantity, l.status);
  }
  int64_t used_up = add_lot(1, "A1", tomorrow, 3);  // a lot without stock is not counted
  // The sale is stored as a positive 3 and taken off by its type: 3 - 3 = 0. Were the lot still
  // counted, food A would show tomorrow as its nearest date.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) VALUES (?, 'sale', 3, 1, '2026-01-02 08:00:00', ?)",
      used_up, user);
  // Food 2 is B, read back as list[1]. Latte (7) goes in before Glutine (1), so the answer's order
  // must come from the names.
  exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (2, 7), (2, 1)");
  // Food 4 is D, read back as list[3].
  exec("UPDATE foods SET gtin = '', active = 0, internal_production = 1 WHERE id = 4");

  Json list = ok("get_available_ingredients");
  ASSERT_EQ(list.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Json& e = list[i];
    EXPECT_EQ(e["food_name"], cases[i].food);
    EXPECT_EQ(e["quantity_available"], cases[i].quantity) << cases[i].food;
    EXPECT_EQ(e["nearest_expiration_date"], cases[i].nearest) << cases[i].food;
    EXPECT_EQ(e["is_expired"], cases[i].expired) << cases[i].food;
  }
  EXPECT_EQ(keys(list[1]),
            (std::vector<std::string>{"food_id", "food_name", "gtin", "nearest_expiration_date", "quantity_available",
                                      "is_expired", "unit_of_measure_id", "um_name", "um_symbol", "allergens"}));
  EXPECT_EQ(list[1]["allergens"], Json::parse(R"([{"allergen_id":1,"name":"Glutine"},)"
                                              R"({"allergen_id":7,"name":"Latte"}])"));
  EXPECT_EQ(list[0]["allergens"], Json::array());
  EXPECT_EQ(list[0]["um_symbol"], "kg");
  EXPECT_EQ(list[3]["gtin"], "") << "an inactive own food without barcode is listed";

  // One food whose unit row is missing fails the whole call.
  add_food("H unità mancante", "9", 42);
  // Stricter than a recipe, which answers empty unit names in the same situation.
  EXPECT_EQ(err("get_available_ingredients"), Json(kReadError));
  EXPECT_TRUE(logged("get_available_ingredients error: Database("));
}

// ---------------------------------------------------------------------------- deletion

TEST_F(RecipesTest, DeletionRefusesUsedRecipesAndAuditsTheUser) {
  int64_t flour = add_food("Farina");
  // The empty name is accepted and turns up as '' in the deletion message further down.
  ok("create_recipe",
     {{"recipe",
       recipe({{"name", ""},
               {"components", Json::array({{{"food_id", flour}, {"quantity", 1}, {"unit_of_measure_id", 1}}})},
               {"allergen_ids", Json::array({1, 2})}})}});
  // A production of the recipe: its food, an output lot and the batch.
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, internal_production, "
      "source_recipe_id) VALUES ('', 'Pane', 1, 1, 1, 1, 1)");
  int64_t product = scalar("SELECT MAX(id) FROM foods");
  int64_t lot = add_lot(product, "L1", "", 1);
  // add_lot writes 'incoming' lots; the output of a production is an internal one.
  exec("UPDATE lots SET lot_type = 'internal' WHERE id = ?", lot);
  // The batch does not name the recipe. The link runs from the batch to its output lot, from the
  // lot to its food, and from the food to source_recipe_id 1.
  exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('PROD-1', ?, '2026-01-01')",
       lot);
  EXPECT_EQ(err("delete_recipe", {{"recipeId", 1}}),
            Json("Impossibile eliminare la ricetta: ci sono 1 produzioni che la utilizzano. Elimina prima le "
                 "produzioni."));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_foods"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_allergens"), 2);

  logout();
  // With the batch gone, the missing login is the one reason left to refuse.
  exec("DELETE FROM production_batches");
  EXPECT_EQ(err("delete_recipe", {{"recipeId", 1}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe"), 1);

  // A user other than the recipe's creator deletes it, so the audit row below must carry the
  // deleting user's id.
  int64_t other = login("admin", "luigi");
  EXPECT_EQ(ok("delete_recipe", {{"recipeId", 1}}), Json("Ricetta '' eliminata con successo."));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_foods"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_allergens"), 0);
  EXPECT_EQ(scalar("SELECT source_recipe_id FROM foods WHERE id = ?", product), 1) << "the food keeps its recipe id";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'recipe' AND record_id = 1 AND "
                   "operation = 'DELETE' AND user_id = ?",
                   other),
            1);
  EXPECT_EQ(err("delete_recipe", {{"recipeId", 1}}), Json(kMissing));
  EXPECT_TRUE(logged("delete_recipe error: Validation(\"La ricetta specificata non esiste\")"));

  // Ids are never reused: a later recipe cannot take over the deleted one's food.
  Json next = ok("create_recipe", {{"recipe", recipe()}});
  // The recipe table was empty at this point, where plain SQLite row ids would start again at 1.
  EXPECT_EQ(next["id"], 2);
}

}  // namespace
}  // namespace mirelva::test
