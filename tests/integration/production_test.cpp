// Own production through the dispatcher on a real temporary database: executing a production
// with the automatic and the manual choice of lots, the requirements of a planned production, the
// history and detail of batches, and their deletion.
#include <atomic>
#include <ctime>
#include <regex>
#include <thread>

#include "repositories/inventory_repository.h"
#include "support/dispatcher_fixture.h"
#include "util/time_text.h"

namespace mirelva::test {
namespace {

// Fixture for the production commands. SetUp builds the smallest data a production needs, and the
// helpers below add foods, lots, movements and recipes. Lots, movements and foods go straight in
// through SQL, while recipes and productions go through the dispatcher. Several statements name
// rows by fixed ids (company 1 the owner, company 2 the supplier, storage unit 1, units of measure
// 1 and 2), so the insertion order in SetUp is part of the contract.
class ProductionTest : public DispatcherTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since everything below uses its database. The login gives
    // the user id that add_lot and move write as created_by.
    DispatcherTest::SetUp();
    user = login("admin");
    add_kg_and_pieces();
    // The owner must be inserted before the supplier: company_id is stored as '1', and add_food
    // and add_lot refer to the supplier as 2. Swapping the two would make the owner the supplier
    // of incoming lots and break the checks for producer 1 on produced foods.
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('owner', 'Forno Rossi')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
    exec("INSERT INTO configurations (key, value) VALUES ('company_id', '1')");
    exec("INSERT INTO storage_units (code, name) VALUES ('FR1', 'Frigo')");
    flour = add_food("Farina");
    water = add_food("Acqua");
    // Salt is the one food measured in unit 2, pieces. The tests use it to see which unit and
    // symbol a production reports.
    salt = add_food("Sale", 2);
  }
  int64_t add_food(const std::string& name, int64_t unit = 1) {
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) VALUES ('', ?, ?, 1, 2)",
         name, unit);
    // The highest id is the row just inserted, because the tests add foods from a single thread.
    return scalar("SELECT MAX(id) FROM foods");
  }
  // A lot row carries no quantity: stock exists through movements, so the quantity becomes an
  // 'incoming' movement. Status 1 is active and 3 is blocked. An empty expiry makes an undated
  // lot. Each lot gets the same lot_uuid, so tests must tell lots apart by id or number.
  int64_t add_lot(int64_t food, const std::string& number, const std::string& expiry, double quantity,
                  int64_t status = 1, int64_t unit = 1) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES ('2c1f0e9a-0000-4000-8000-000000000001', 2, ?, ?, 'incoming', ?, ?, ?, ?)",
        number, food, expiry, unit, status, user);
    int64_t lot = scalar("SELECT MAX(id) FROM lots");
    // With quantity 0 the lot exists but has no movement, which suits tests that need just its
    // number.
    if (quantity > 0) move(lot, "incoming", quantity);
    return lot;
  }
  // The quantity is passed as a positive number and the type decides its direction: after a
  // production of 5, a 'sale' of 2 leaves 3. The unit is written as 1 even for a lot kept in
  // pieces.
  void move(int64_t lot, const std::string& type, double quantity) {
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, created_by) VALUES (?, ?, ?, 1, '2026-01-01 08:00:00', 1, ?)",
        lot, type, quantity, user);
  }
  // Asks the repository for the availability instead of adding up movements in the test. The -999
  // given on failure matches no stock expected here, so the comparison fails as well.
  double stock(int64_t lot) {
    auto c = db.state->pool->acquire();
    auto r = repositories::inventory_repository::get_lot_availability(**c, lot);
    EXPECT_TRUE(r.has_value());
    return r ? *r : -999;
  }
  // A recipe of the given components (food, quantity per unit); gives its id.
  int64_t add_recipe(const std::string& name, const std::vector<std::pair<int64_t, double>>& components,
                     std::vector<int64_t> allergens = {}) {
    Json comps = Json::array();
    // Each component is written in unit 1, even salt, whose food and lots use unit 2. An
    // ingredient reported in "pz" therefore didn't take its symbol from the recipe component.
    for (auto [food, q] : components) comps.push_back({{"food_id", food}, {"quantity", q}, {"unit_of_measure_id", 1}});
    Json r = ok("create_recipe", {{"recipe",
                                   {{"id", 0},
                                    {"name", name},
                                    {"gtin", "2000"},
                                    {"default_unit_of_measure_id", 1},
                                    {"description", "buono"},
                                    {"shelf_life_days", 3},
                                    {"components", comps},
                                    {"allergen_ids", allergens}}}});
    return r["id"];
  }
  // A complete, valid request for 2 units, in which extra replaces single fields. The status_id of
  // 3 is there on purpose: the output lot must come out active all the same.
  Json request(int64_t recipe, Json extra = Json::object()) {
    Json r = {{"recipe_id", recipe},
              {"food_type", "alimento"},
              {"food_name", ""},
              {"quantity", 2},
              {"unit_of_measure_id", 1},
              {"production_date", "2026-03-01"},
              {"expiration_date", "2026-03-05"},
              {"status_id", 3},
              {"storage_unit_id", 1},
              {"manual_lot_selection", false},
              {"selected_lots", Json::array()}};
    // Copied key by key, so a null in extra stays in the request as null. A JSON merge patch would
    // drop the field instead, and the test of a null storage unit would then see a missing one.
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return r;
  }
  Json produce(int64_t recipe, Json extra = Json::object()) {
    return ok("execute_production", {{"request", request(recipe, std::move(extra))}});
  }
  // Gives the error message as a JSON string, so callers compare it with Json(text) or read it as
  // a string.
  Json refuse(int64_t recipe, Json extra = Json::object()) {
    return err("execute_production", {{"request", request(recipe, std::move(extra))}});
  }
  // Each tuple is food, quantity, lot, in that order. The order of the entries matters too,
  // because a food's first entry is treated differently from its later ones.
  static Json lots(std::vector<std::tuple<int64_t, double, int64_t>> entries) {
    Json a = Json::array();
    for (auto [food, q, lot] : entries) a.push_back({{"food_id", food}, {"quantity", q}, {"lot_id", lot}});
    return a;
  }
  // Rows a production writes, all tables together.
  int64_t written() {
    // Taken before and after a refusal, the sum shows whether a rolled-back production left a row
    // in one of these tables. Lots made by add_lot are 'incoming' and their movements aren't of a
    // production type, so test data doesn't count.
    return scalar(
        "SELECT (SELECT COUNT(*) FROM lots WHERE lot_type = 'internal') + "
        "(SELECT COUNT(*) FROM production_batches) + (SELECT COUNT(*) FROM production_batch_ingredients) + "
        "(SELECT COUNT(*) FROM inventory_movements WHERE movement_type LIKE 'production%') + "
        "(SELECT COUNT(*) FROM lot_storage) + (SELECT COUNT(*) FROM foods WHERE internal_production = 1)");
  }

  int64_t user = 0, flour = 0, water = 0, salt = 0;
};

// ---------------------------------------------------------------------------- execution

// The lot number the page showed is the one stored; another lot holding it gets the suffix rule; a
// number not of the production's form is refused; without one the clock makes it.
TEST_F(ProductionTest, TheShownLotNumberIsStored) {
  // Enough for all five accepted rows, which take 2 kg each, so no row can be refused for a
  // shortage.
  add_lot(flour, "F1", "", 100);
  int64_t recipe = add_recipe("Pane", {{flour, 1}});
  struct Case {
    Json extra;
    std::string stored;  // "" refused; "clock" made by the clock
  };
  // The rows build on each other: the second gets "-2" because the first has already stored that
  // number. The refused ones are an S number for an ordinary food, one with 13 digits and one
  // ending in a letter. The form is the letter of the food type followed by 14 digits.
  const Case cases[] = {
      {{{"lot_number", "L20260301101500"}}, "L20260301101500"},
      {{{"lot_number", "L20260301101500"}}, "L20260301101500-2"},
      {{{"lot_number", "S20260301101501"}, {"food_type", "semilavorato"}}, "S20260301101501"},
      {{{"lot_number", "S20260301101502"}}, ""},
      {{{"lot_number", "L2026030110150"}}, ""},
      {{{"lot_number", "L2026030110150x"}}, ""},
      {{{"lot_number", ""}}, "clock"},
      {Json::object(), "clock"},
  };
  for (const auto& c : cases) {
    if (c.stored.empty()) {
      const int64_t before = written();
      // rfind with position 0 tests whether the message starts with this text. What follows it is
      // left open.
      EXPECT_EQ(refuse(recipe, c.extra).get<std::string>().rfind("Identificativo lotto non valido", 0), 0u)
          << c.extra.dump();
      EXPECT_EQ(written(), before);
      continue;
    }
    Json r = produce(recipe, c.extra);
    const std::string number = r["output_lot_number"];
    // The suffix is optional in the pattern because the last two rows may run within the same
    // second, and then the later one finds the number taken.
    if (c.stored == "clock")
      EXPECT_TRUE(std::regex_match(number, std::regex("L[0-9]{14}(-[0-9]+)?"))) << number;
    else
      EXPECT_EQ(number, c.stored);
    // Exactly one internal lot may hold the number, so a duplicate stored without its suffix would
    // be caught here.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE number = ? AND lot_type = 'internal'", number), 1) << number;
  }
}

// A produced lot lies in the unit its production named: the unit's contents list it with what it
// still holds, and no more once part of it went out.
TEST_F(ProductionTest, TheProducedLotIsListedInItsUnit) {
  add_lot(flour, "F1", "", 100);
  int64_t recipe = add_recipe("Pane", {{flour, 1}});
  Json r = produce(recipe, {{"quantity", 5}, {"lot_number", "L20260301101500"}});
  const int64_t lot = scalar("SELECT id FROM lots WHERE number = 'L20260301101500'");
  struct Step {
    const char* type;
    double quantity;
    double held;  // 0: not listed
  };
  // The steps add up on the same lot: 5 at first, 3 after the sale of 2, 2 after the waste of 1,
  // and 0 after the last sale, when the unit's listing must be empty.
  const Step steps[] = {{"", 0, 5}, {"sale", 2, 3}, {"waste", 1, 2}, {"sale", 2, 0}};
  for (const auto& s : steps) {
    // The first step moves nothing, so it checks the listing as the production left it.
    if (*s.type) move(lot, s.type, s.quantity);
    Json rows = ok("get_lot_storage_by_storage_id", {{"storageId", 1}});
    if (s.held == 0) {
      EXPECT_EQ(rows, Json::array()) << s.type;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0]["lot_number"], "L20260301101500");
    EXPECT_EQ(rows[0]["stored_quantity"], s.held) << s.type;
    // The received quantity stays at 5 while the stored one falls, so the two fields can't come
    // from the same figure.
    EXPECT_EQ(rows[0]["received_quantity"], 5.0);
  }
}

TEST_F(ProductionTest, AutomaticChoiceTakesTheFirstExpiringLotsAndWritesEveryRow) {
  // Undated first, then by expiry (an expired lot still active included), then number.
  int64_t f_late = add_lot(flour, "F3", "2026-09-01", 10);
  // The lots are inserted in the reverse of the order they must be taken in, so a choice by id
  // would fail. The need is 2 x 2 = 4 kg: 1 from the undated lot, 1.5 from the expired one and the
  // last 1.5 from F3.
  int64_t f_expired = add_lot(flour, "F2", "2020-01-01", 1.5);
  int64_t f_undated = add_lot(flour, "F1", "", 1);
  // With the same expiry as F2 and a lower number, this lot would be taken ahead of F2 if the
  // choice ignored the status.
  add_lot(flour, "F0", "2020-01-01", 5, 3);  // blocked: never taken
  int64_t w = add_lot(water, "W1", "2026-05-01", 10);
  int64_t s = add_lot(salt, "S1", "", 1, 1, 2);
  int64_t recipe = add_recipe("Pane", {{flour, 2}, {water, 1.2}, {salt, 0.01}}, {7, 1});

  // The name has ordinary spaces in front and a no-break space behind. Both must go, so trimming
  // ASCII blanks alone isn't enough.
  Json r = produce(recipe, {{"food_name", "  Pane bianco\u00a0"}});
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  // The order of the keys is checked as well. It isn't alphabetical, so Json has to keep the order
  // in which fields were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"batch_id", "batch_code", "output_lot_id", "output_lot_number", "food_name",
                                            "quantity", "production_date", "expiration_date", "storage_unit_id",
                                            "used_ingredients"}));
  EXPECT_TRUE(std::regex_match(r["output_lot_number"].get<std::string>(), std::regex("L\\d{14}")));
  EXPECT_TRUE(std::regex_match(r["batch_code"].get<std::string>(), std::regex("PROD-\\d{8}-\\d{6}")));
  EXPECT_EQ(r["food_name"], "Pane bianco");
  // The dumped text is compared because 2 and 2.0 are equal as JSON numbers. The request sends the
  // integer 2 and the answer must still write it as a decimal.
  EXPECT_EQ(r["quantity"].dump(), "2.0");
  EXPECT_EQ(r["storage_unit_id"], 1);
  // An assertion that stops the test, because the indexes below would be out of range. Flour is
  // split over three lots and water and salt take one each, which makes five.
  ASSERT_EQ(r["used_ingredients"].size(), 5u);
  // Components by food name: Acqua, Farina, Sale.
  EXPECT_EQ(r["used_ingredients"][0], (Json{{"food_id", water},
                                            {"food_name", "Acqua"},
                                            {"lot_id", w},
                                            {"lot_number", "W1"},
                                            {"quantity", 2.4},
                                            {"unit_of_measure_id", 1},
                                            {"um_symbol", "kg"}}));
  EXPECT_EQ(r["used_ingredients"][1]["lot_id"], f_undated);
  EXPECT_EQ(r["used_ingredients"][2]["lot_id"], f_expired);
  EXPECT_EQ(r["used_ingredients"][3]["lot_id"], f_late);
  EXPECT_EQ(r["used_ingredients"][3]["quantity"], 1.5);
  EXPECT_EQ(r["used_ingredients"][4]["lot_id"], s);
  EXPECT_EQ(r["used_ingredients"][4]["um_symbol"], "pz");
  // 10 less the 1.5 kg still needed after the two earlier lots.
  EXPECT_EQ(stock(f_late), 8.5);
  EXPECT_EQ(stock(f_undated), 0);

  // The rows: food, allergens, lot, batch, movements, placement, ingredient rows.
  const int64_t lot = r["output_lot_id"], batch = r["batch_id"];
  // Shelf life, description and gtin come from the recipe, the name from the request. The producer
  // is the owner company, not the supplier that ordinary foods have.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE source_recipe_id = ? AND internal_production = 1 AND active = 1 "
                   "AND producer_id = 1 AND category_id = 1 AND country = 'IT' AND shelf_life_days = 3 AND "
                   "description = 'buono' AND gtin = '2000' AND name = 'Pane bianco' AND created_by = ?",
                   recipe, user),
            1);
  // The recipe was saved with two allergens, and the output food must carry them both.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM food_allergens WHERE food_id = (SELECT food_id FROM lots WHERE id = ?)", lot),
            2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE id = ? AND lot_type = 'internal' AND supplier_id = 1 AND "
                   "status_id = 1 AND production_date = '2026-03-01' AND expiration_date = '2026-03-05' AND notes IS "
                   "NULL AND created_by = ?",
                   lot, user),
            1)
      << "status 'active' whatever the request says";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batches WHERE id = ? AND output_lot_id = ? AND "
                   "responsible_user_id = ? AND production_date = '2026-03-01' AND notes IS NULL",
                   batch, lot, user),
            1);
  EXPECT_EQ(stock(lot), 2);
  // One input movement for each lot taken, not for each component, and the batch id as origin ties
  // them to the production. The two dates must be the same moment.
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'production_input' AND origin_id = ? "
             "AND movement_date = updated_at AND created_by = ?",
             batch, user),
      5);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE lot_id = ? AND storage_unit_id = 1 AND quantity = 2 AND "
                   "end_date IS NULL",
                   lot),
            1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batch_ingredients WHERE production_batch_id = ?", batch), 5);
  // Executing a production writes no audit row, whereas deleting one does, as the deletion test
  // checks.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 0);

  // A second production renames the same food and writes no placement without a unit; a code
  // already used by a lot or a batch of this second gets a suffix.
  exec("UPDATE lots SET number = ? WHERE id = ?", "L" + r["output_lot_number"].get<std::string>().substr(1), lot);
  // Storage unit 0 stands for no placement, so the count of lot_storage rows below stays at the 1
  // from the first production. The capital letter in the food type makes it an ordinary food.
  Json second = produce(
      recipe, {{"food_name", "Pane nero"}, {"storage_unit_id", 0}, {"quantity", 0.5}, {"food_type", "Semilavorato"}});
  // The output food is found again through its recipe, so repeated productions share one food and
  // the latest name wins.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE source_recipe_id = ?", recipe), 1);
  EXPECT_EQ(text("SELECT name FROM foods WHERE source_recipe_id = ?", recipe), "Pane nero");
  EXPECT_EQ(second["output_lot_number"].get<std::string>()[0], 'L') << "only \"semilavorato\" makes an S lot";
  EXPECT_EQ(second["storage_unit_id"], 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage"), 1);
}

TEST_F(ProductionTest, UsedLotNumbersAndBatchCodesGetASuffix) {
  // Without components the production needs no stock, so only numbers and codes are at play.
  int64_t recipe = add_recipe("Base", {});
  // The numbers and codes of the next seconds are taken already.
  const std::time_t now = std::time(nullptr);
  // The production reads the clock itself, a little after now. Taking five seconds in a row
  // ensures that it meets a used number even if the second changes meanwhile, as long as it starts
  // within them.
  for (int i = 0; i < 5; ++i) {
    add_lot(flour, "S" + util::format_local(now + i, "%Y%m%d%H%M%S"), "", 0);
    // add_lot writes 'incoming' lots, so the row is turned into the internal kind that a
    // production makes.
    exec("UPDATE lots SET lot_type = 'internal' WHERE id = (SELECT MAX(id) FROM lots)");
    // Output lot 1 is the first lot inserted by this loop. The five batches can share it because
    // they are here for their codes.
    exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES (?, 1, '2026-01-01')",
         "PROD-" + util::format_local(now + i, "%Y%m%d") + "-" + util::format_local(now + i, "%H%M%S"));
  }
  Json r = produce(recipe, {{"food_type", "semilavorato"}});
  EXPECT_TRUE(std::regex_match(r["output_lot_number"].get<std::string>(), std::regex("S\\d{14}-2")))
      << r["output_lot_number"];
  EXPECT_TRUE(std::regex_match(r["batch_code"].get<std::string>(), std::regex("PROD-\\d{8}-\\d{6}-2")))
      << r["batch_code"];
  // This run may fall in the same second or a later one, so its suffix isn't predictable. It just
  // has to differ from the first.
  Json again = produce(recipe, {{"food_type", "semilavorato"}});
  EXPECT_NE(again["output_lot_number"], r["output_lot_number"]);
  EXPECT_NE(again["batch_code"], r["batch_code"]);
  EXPECT_EQ(again["used_ingredients"], Json::array()) << "a recipe without components";
  // A "semilavorato" goes to category 2, while the ordinary food of the earlier test goes to
  // category 1.
  EXPECT_EQ(scalar("SELECT category_id FROM foods WHERE source_recipe_id = ?", recipe), 2) << "semi-food";
}

TEST_F(ProductionTest, ShortagesAndManualChoiceRefusals) {
  int64_t f1 = add_lot(flour, "F1", "2026-06-01", 3);
  int64_t f2 = add_lot(flour, "F2", "2026-07-01", 2);
  int64_t w1 = add_lot(water, "W1", "2026-06-01", 10);
  int64_t blocked = add_lot(water, "W2", "2026-06-01", 10, 3);
  // For the default quantity of 2 the needs are 2.5 kg of flour and 2 kg of water, the figures
  // most rows below are built on.
  int64_t recipe = add_recipe("Pane", {{flour, 1.25}, {water, 1}});
  const int64_t before = written();

  struct Case {
    std::string name;
    Json extra;
    // The whole message is compared, so the rounding to two decimals and the order of the checks
    // are fixed too.
    std::string error;
  };
  const std::string need = "Fabbisogno non coperto per ";
  // In the first row 4.567 x 1.25 = 5.70875 is shown as 5.71 against 3 + 2 in stock, and 0.70875
  // missing as 0.71. Two entries on F1 of 2 and 1.5 each fit its 3 kg, but their sum of 3.5
  // doesn't. In the row below the need, "disponibile" is the chosen total, 1 + 0.5 = 1.50, not the
  // stock of the lots.
  const std::vector<Case> cases = {
      {"automatic short",
       {{"quantity", 4.567}},
       need + "'Farina': servono 5.71 kg, disponibile 5.00 kg, mancano 0.71 kg. Produzione bloccata."},
      {"manual without entry",
       {{"manual_lot_selection", true}, {"selected_lots", lots({{flour, 2.5, f1}})}},
       need + "'Acqua': nessun lotto selezionato. Produzione bloccata."},
      {"manual lot 0",
       {{"manual_lot_selection", true}, {"selected_lots", lots({{flour, 2.5, 0}, {water, 2, w1}})}},
       need + "'Farina': nessun lotto selezionato. Produzione bloccata."},
      {"manual first entry above its lot",
       {{"manual_lot_selection", true}, {"selected_lots", lots({{flour, 3.5, f1}, {water, 2, w1}})}},
       need + "'Farina': servono 3.50 kg, disponibile 3.00 kg, mancano 0.50 kg. Produzione bloccata."},
      {"manual blocked lot",
       {{"manual_lot_selection", true}, {"selected_lots", lots({{flour, 2.5, f1}, {water, 2, blocked}})}},
       need + "'Acqua': servono 2.00 kg, disponibile 0.00 kg, mancano 2.00 kg. Produzione bloccata."},
      // The mends: after the check of the first entries.
      {"lot of another food",
       {{"manual_lot_selection", true}, {"selected_lots", lots({{flour, 2.5, f1}, {water, 2, w1}, {flour, 1, w1}})}},
       "Il lotto selezionato per 'Farina' non esiste, non è di questo alimento o non è attivo. Produzione bloccata."},
      {"lot that does not exist",
       {{"manual_lot_selection", true}, {"selected_lots", lots({{flour, 2.5, f1}, {water, 2, w1}, {salt, 1, 99}})}},
       "Il lotto selezionato per 'Sale' non esiste, non è di questo alimento o non è attivo. Produzione bloccata."},
      {"a lot taken twice beyond its stock",
       {{"manual_lot_selection", true}, {"selected_lots", lots({{flour, 2, f1}, {water, 2, w1}, {flour, 1.5, f1}})}},
       need + "'Farina': servono 3.50 kg, disponibile 3.00 kg, mancano 0.50 kg. Produzione bloccata."},
      {"entries below the need",
       {{"manual_lot_selection", true}, {"selected_lots", lots({{flour, 1, f1}, {water, 2, w1}, {flour, 0.5, f2}})}},
       need + "'Farina': servono 2.50 kg, disponibile 1.50 kg, mancano 1.00 kg. Produzione bloccata."},
      // The request itself.
      {"zero quantity", {{"quantity", 0}}, "La quantità da produrre deve essere positiva."},
      {"negative quantity", {{"quantity", -1}}, "La quantità da produrre deve essere positiva."},
      {"production date", {{"production_date", "01/03/2026"}}, "Data di produzione non valida."},
      {"production date not a day", {{"production_date", "2026-02-30"}}, "Data di produzione non valida."},
      {"expiry", {{"expiration_date", "2026-3-5"}}, "Data di scadenza non valida."},
      {"unit 0", {{"unit_of_measure_id", 0}}, "Unità di misura non trovata."},
      {"unit missing", {{"unit_of_measure_id", 9}}, "Unità di misura non trovata."},
      {"storage unit missing", {{"storage_unit_id", 9}}, "Unità di stoccaggio non trovata."},
      {"recipe missing", {{"recipe_id", 99}}, "La ricetta specificata non esiste"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refuse(recipe, c.extra), Json(c.error)) << c.name;
    // The count is taken after each row, so the failing row is named and not just the whole table.
    EXPECT_EQ(written(), before) << c.name << ": nothing is left behind";
  }
  EXPECT_EQ(stock(f1), 3);
  EXPECT_TRUE(logged("execute_production error: Validation("));

  // Accepted: an expiry before the production date, an empty expiry, a lot taken by two entries
  // within its stock, a first entry without quantity taking the need it was checked with, and a
  // food outside the recipe.
  int64_t s1 = add_lot(salt, "S1", "", 1, 1, 2);
  // The first flour entry has quantity 0 and takes the whole need of 2.5 from F1, which leaves
  // 0.5. The two water entries take 1 each. Of the five entries the last one is dropped, so four
  // are reported, in the order of the request.
  Json r = produce(recipe, {{"manual_lot_selection", true},
                            {"expiration_date", ""},
                            {"selected_lots",
                             lots({{flour, 0, f1}, {water, 1, w1}, {water, 1, w1}, {salt, 0.2, s1}, {flour, 0, f2}})}});
  ASSERT_EQ(r["used_ingredients"].size(), 4u);
  EXPECT_EQ(r["used_ingredients"][0]["quantity"], 2.5);
  // The fourth entry is the salt, reported in pieces although it isn't part of the recipe.
  EXPECT_EQ(r["used_ingredients"][3]["um_symbol"], "pz");
  EXPECT_EQ(stock(f1), 0.5);
  EXPECT_EQ(stock(f2), 2) << "a later entry without quantity is not consumed";
  EXPECT_EQ(stock(w1), 8);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batch_ingredients WHERE source_lot_id = ? AND unit_of_measure_id "
                   "IS NULL",
                   s1),
            1)
      << "a food outside the recipe has no unit on its batch row";
  EXPECT_EQ(text("SELECT expiration_date FROM lots WHERE id = ?", r["output_lot_id"].get<int64_t>()), "");
  // Still covered after the production above: the need of 1.25 kg of flour fits the 0.5 left in F1
  // plus the 2 in F2.
  Json early = produce(recipe, {{"expiration_date", "2026-02-01"}, {"quantity", 1}});
  EXPECT_EQ(early["expiration_date"], "2026-02-01") << "an expiry before the production date stays allowed";
}

TEST_F(ProductionTest, MissingCategoryOrStatusRefusesAndALateFailureLeavesNothing) {
  add_lot(flour, "F1", "", 10);
  int64_t recipe = add_recipe("Pane", {{flour, 1}, {water, 1}});
  const int64_t before = written();
  // The water runs short after the flour was consumed and the output food, lot and batch written.
  EXPECT_EQ(refuse(recipe),
            Json("Fabbisogno non coperto per 'Acqua': servono 2.00 kg, disponibile 0.00 kg, mancano 2.00 kg. "
                 "Produzione bloccata."));
  EXPECT_EQ(written(), before);

  // The category is looked up by its name, so renaming it makes it missing without deleting a row
  // that foods refer to. The next step puts it back.
  exec("UPDATE food_categories SET name = 'cibo' WHERE name = 'food'");
  EXPECT_EQ(refuse(recipe), Json("Categoria 'food' non trovata nel sistema. Verifica le categorie alimentari."));
  exec("UPDATE food_categories SET name = 'food' WHERE name = 'cibo'");
  // With water in stock, the refusals that follow can't come from a shortage.
  add_lot(water, "W1", "", 10);
  {
    auto c = db.state->pool->acquire();
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE((*c)->execute("UPDATE lot_status SET code = 'attivo' WHERE code = 'active'"));
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = ON"));
  }
  EXPECT_EQ(refuse(recipe), Json("Stato 'active' non trovato."));
  EXPECT_EQ(written(), before);

  // The status stays renamed from here on, so the refusals for a missing user and a missing
  // company also show that both are checked before the status.
  logout();
  EXPECT_EQ(refuse(recipe), Json("Nessun utente autenticato"));
  login("admin", "luigi");
  exec("DELETE FROM configurations WHERE key = 'company_id'");
  EXPECT_EQ(refuse(recipe), Json("Nessuna company memorizzata"));
  // The company is still missing here, yet the answer is about the arguments: they are parsed
  // before the command does its own checks.
  EXPECT_EQ(err("execute_production", {{"request", {{"recipe_id", 1}}}}),
            Json("invalid args `request` for command `execute_production`: missing field `food_type`"));
  // No placement is asked for with 0. A null is a type error, not another way to say it.
  Json null_unit = request(recipe, {{"storage_unit_id", nullptr}});
  EXPECT_EQ(err("execute_production", {{"request", null_unit}}),
            Json("invalid args `request` for command `execute_production`: invalid type: null, expected i64"));
}

// Productions at once on one lot: each sees the others' takes, none overdraws, none waits forever.
TEST_F(ProductionTest, ParallelProductionsNeverOverdrawALot) {
  // Each production takes 3 kg, so three fit into 10 and leave 1, too little for a fourth. Which
  // threads win is open, but the counts are fixed.
  int64_t lot = add_lot(flour, "F1", "", 10);
  int64_t recipe = add_recipe("Pane", {{flour, 1}});
  constexpr int kThreads = 8;
  // Atomic, because the threads raise these counters at the same time.
  std::atomic<int> done{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      Json req = request(recipe, {{"quantity", 3}});
      // Odd threads name the lot themselves and even ones leave the choice to the program, so both
      // ways compete for the same stock.
      if (i % 2) {
        req["manual_lot_selection"] = true;
        req["selected_lots"] = lots({{flour, 3, lot}});
      }
      // Uses call instead of produce or refuse, because no thread can know beforehand whether it
      // will be accepted.
      auto r = call("execute_production", {{"request", req}});
      (r ? done : refused)++;
    });
  // The threads hold references to locals of this test, so they must end before the counters are
  // read and before the locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(done, 3);
  EXPECT_EQ(refused, kThreads - 3);
  EXPECT_EQ(stock(lot), 1);
  // The five refusals must not come from threads colliding on the SQLite lock, which the counts
  // alone couldn't show.
  EXPECT_FALSE(logged("database is locked"));
}

// ---------------------------------------------------------------------------- requirements

TEST_F(ProductionTest, RequirementsListEveryComponentWithItsUsableLots) {
  int64_t a = add_lot(flour, "F2", "2026-06-01", 3);
  int64_t b = add_lot(flour, "F1", "", 2);
  // Blocked, so it must neither be listed nor counted: the available flour is 3 + 2 = 5, not 9.
  add_lot(flour, "F3", "2026-01-01", 4, 3);
  int64_t recipe = add_recipe("Pane", {{flour, 1.5}, {water, 1}, {flour, 0.5}});
  // A zero component can no longer be saved; one kept from before is still listed.
  exec("UPDATE recipe_foods SET food_quantity = 0 WHERE food_id = ?", water);
  // The recipe's unit now differs from its components' unit, so the answer shows which one it
  // reports at the top.
  exec("UPDATE recipe SET default_unit_of_measure_id = 2 WHERE id = ?", recipe);
  Json r = ok("calculate_production_requirements", {{"recipeId", recipe}, {"quantity", 2}});
  EXPECT_EQ(r["recipe_id"], recipe);
  EXPECT_EQ(r["food_name"], "Pane");
  EXPECT_EQ(r["quantity"].dump(), "2.0");
  EXPECT_EQ(r["unit_of_measure_id"], 2);
  // Two flour components stay two entries instead of being added up, and water comes first by food
  // name.
  ASSERT_EQ(r["ingredients"].size(), 3u);
  const Json& water_row = r["ingredients"][0];
  EXPECT_EQ(water_row["quantity_needed"], 0);
  EXPECT_EQ(water_row["available_lots"], Json::array());
  const Json& flour_row = r["ingredients"][1];
  EXPECT_EQ(flour_row["quantity_per_unit"], 1.5);
  // 1.5 per unit times 2. The available quantity below is the full stock and isn't cut down to
  // this need.
  EXPECT_EQ(flour_row["quantity_needed"], 3);
  EXPECT_EQ(flour_row["quantity_available"], 5);
  EXPECT_EQ(flour_row["um_symbol"], "kg");
  // The undated lot comes first, as in the automatic choice, and its empty expiry is given as
  // null.
  EXPECT_EQ(
      flour_row["available_lots"],
      (Json::array(
          {{{"lot_id", b}, {"lot_number", "F1"}, {"expiration_date", nullptr}, {"quantity_available", 2.0}},
           {{"lot_id", a}, {"lot_number", "F2"}, {"expiration_date", "2026-06-01"}, {"quantity_available", 3.0}}})));
  EXPECT_EQ(r["ingredients"][2]["quantity_available"], 5) << "the same food twice gives two full entries";
  // Unlike the execution, the calculation accepts a negative quantity and simply multiplies: -1 x
  // 1.5 = -1.5.
  Json negative = ok("calculate_production_requirements", {{"recipeId", recipe}, {"quantity", -1}});
  EXPECT_EQ(negative["ingredients"][1]["quantity_needed"], -1.5);
  EXPECT_EQ(err("calculate_production_requirements", {{"recipeId", 999}, {"quantity", 1}}),
            Json("La ricetta specificata non esiste"));
  EXPECT_TRUE(logged("calculate_production_requirements error: Validation("));
}

// ---------------------------------------------------------------------------- history, detail, deletion

TEST_F(ProductionTest, HistoryDetailAndDeletion) {
  EXPECT_EQ(ok("get_production_history"), Json::array());
  int64_t f1 = add_lot(flour, "F1", "", 10);
  int64_t w1 = add_lot(water, "W1", "", 10);
  int64_t pane = add_recipe("Pane", {{water, 1}, {flour, 2}});
  int64_t torta = add_recipe("Torta", {{flour, 1}});
  // Takes 2 kg of water and 4 kg of flour. The second production takes 1 kg more of flour, so F1
  // stands at 5 until the deletion below.
  Json first = produce(pane, {{"expiration_date", ""}});
  Json second = produce(torta, {{"quantity", 1}});
  // Both batches may be created within the same second. Dating the second one back gives a
  // definite order, and one that goes against the ids.
  exec("UPDATE production_batches SET created_at = '2026-01-01 00:00:00' WHERE id = ?",
       second["batch_id"].get<int64_t>());

  Json history = ok("get_production_history");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["batch_id"], first["batch_id"]) << "newest first by creation time";
  std::vector<std::string> keys;
  for (auto it = history[0].begin(); it != history[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"batch_id", "batch_code", "production_date", "food_id", "food_name",
                                            "food_gtin", "output_lot_id", "output_lot_number", "output_quantity",
                                            "output_expiration_date", "um_symbol", "notes", "created_at"}));
  // The request left the food name empty, so the food is named after the recipe.
  EXPECT_EQ(history[0]["food_name"], "Pane");
  EXPECT_EQ(history[0]["output_quantity"], 2);
  EXPECT_EQ(history[0]["output_expiration_date"], nullptr) << "no expiry";
  EXPECT_EQ(history[0]["um_symbol"], "kg");
  EXPECT_EQ(history[1]["output_expiration_date"], "2026-03-05");

  Json detail = ok("get_production_detail", {{"productionId", first["batch_id"]}});
  // The detail must repeat the history row field by field, so a field added to one has to be added
  // to the other.
  EXPECT_EQ(detail["batch"], history[0]);
  EXPECT_EQ(detail["ingredients"], (Json::array({{{"source_lot_id", w1},
                                                  {"lot_number", "W1"},
                                                  {"food_id", water},
                                                  {"food_name", "Acqua"},
                                                  {"quantity", 2.0},
                                                  {"um_symbol", "kg"}},
                                                 {{"source_lot_id", f1},
                                                  {"lot_number", "F1"},
                                                  {"food_id", flour},
                                                  {"food_name", "Farina"},
                                                  {"quantity", 4.0},
                                                  {"um_symbol", "kg"}}})));
  EXPECT_EQ(err("get_production_detail", {{"productionId", 999}}), Json(kReadError));

  // Refusals, in their order: used as an ingredient, sold, anything else on the output lot.
  const int64_t out = first["output_lot_id"];
  const int64_t batch = first["batch_id"];
  exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (?, ?, 1)",
       second["batch_id"].get<int64_t>(), out);
  // Added while the ingredient use still exists. Two reasons now apply at once, and the error
  // below shows which is checked first.
  move(out, "sale", 0.5);
  EXPECT_EQ(err("delete_production", {{"productionId", batch}}),
            Json("La produzione non può essere eliminata: il suo lotto di output è stato utilizzato come ingrediente "
                 "in altre produzioni."));
  // Removes the first reason alone, so the sale becomes the one reported. Each later step likewise
  // clears one obstacle before the next is set up.
  exec("DELETE FROM production_batch_ingredients WHERE source_lot_id = ?", out);
  EXPECT_EQ(err("delete_production", {{"productionId", batch}}),
            Json("La produzione non può essere eliminata: il suo lotto di output è stato oggetto di vendita."));
  exec("DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = 'sale'", out);
  const std::string other =
      "La produzione non può essere eliminata: il suo lotto di output ha altri movimenti, controlli qualità o "
      "richiami registrati.";
  move(out, "waste", 0.5);
  EXPECT_EQ(err("delete_production", {{"productionId", batch}}), Json(other));
  exec("DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = 'waste'", out);
  // The rows that follow refer to this control, and later to the recall, as id 1, which holds
  // because each is the first in its table.
  exec("INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES ('QC1', 1, 'd')");
  exec(
      "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, outcome) "
      "VALUES (1, ?, 2, 2, 'accepted')",
      out);
  EXPECT_EQ(err("delete_production", {{"productionId", batch}}), Json(other));
  // Removing the link to the lot is enough: the control itself stays and must not block the
  // deletion.
  exec("DELETE FROM quality_control_lots");
  exec("INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('R1', 1, 'd', 'x')");
  exec("INSERT INTO recall_lots (recall_id, lot_id) VALUES (1, ?)", out);
  EXPECT_EQ(err("delete_production", {{"productionId", batch}}), Json(other));
  exec("DELETE FROM recall_lots");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batches"), 2) << "nothing deleted by a refusal";

  logout();
  EXPECT_EQ(err("delete_production", {{"productionId", batch}}), Json("Nessun utente autenticato"));
  // Somebody other than the producing user deletes the batch, so the audit row checked below must
  // name who deleted it and not who made it.
  int64_t other_user = login("admin", "luigi");
  EXPECT_EQ(stock(f1), 5);
  EXPECT_EQ(ok("delete_production", {{"productionId", batch}}), Json("Produzione 'Pane' eliminata con successo."));
  // 5 plus the 4 kg this batch had taken. The 1 kg used by the other production stays consumed.
  EXPECT_EQ(stock(f1), 9) << "the ingredient lots get their stock back";
  EXPECT_EQ(stock(w1), 10);
  // The output lot goes together with its placement and the batch's ingredient rows, each checked
  // in turn.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE id = ?", out), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE lot_id = ?", out), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batch_ingredients WHERE production_batch_id = ?", batch), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE source_recipe_id = ?", pane), 1) << "the food stays";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'production_batches' AND record_id = ? AND "
                   "operation = 'DELETE' AND user_id = ?",
                   batch, other_user),
            1);
  EXPECT_EQ(err("delete_production", {{"productionId", batch}}), Json(kReadError)) << "twice";
  // A batch that no longer exists is logged as a database error, unlike refused productions, which
  // are logged as validation errors.
  EXPECT_TRUE(logged("delete_production error: Database("));
}

}  // namespace
}  // namespace mirelva::test
