// The views of own-production lots through the dispatcher on a real temporary database: the
// production warehouse, the lots of a produced food, the movements of a lot and the lots offered
// for quality control.
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// The fixture writes foods, lots and movements straight into the tables, so each test sets stock
// exactly and uses the dispatcher commands only to read the views back. The helpers return the new
// row's id, which the tests compare with the ids in the answers.
class ProductionViewsTest : public DispatcherTest {
 protected:
  // The insert order fixes ids that later statements use as plain numbers: the owner is company 1,
  // the producer of the foods and supplier of the lots, and the customer is company 2, used by the
  // sales. The login comes before any lot or movement because its user id is bound as their
  // `created_by`.
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    add_kg_and_pieces();
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('owner', 'Forno Rossi')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Sport')");
  }
  int64_t add_food(const std::string& name, int64_t category = 1) {
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) VALUES ('80', ?, 1, ?, "
        "1)",
        name, category);
    return scalar("SELECT MAX(id) FROM foods");
  }
  // An undated lot is made by passing an empty `expiry`; the views are expected to give it back as
  // null. The lots share one `lot_uuid`, so only the id and number tell them apart.
  int64_t add_lot(int64_t food, const std::string& number, const std::string& expiry,
                  const std::string& type = "internal", int64_t status = 1, int64_t unit = 1) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES ('7e0c5a11-0000-4000-8000-000000000001', 1, ?, ?, ?, ?, ?, ?, ?)",
        number, food, type, expiry, unit, status, user);
    return scalar("SELECT MAX(id) FROM lots");
  }
  // Quantities are passed as positive numbers for outgoing types too, since the movement type
  // decides the sign: an output of 2 and a sale of 2 leave a lot at 0. What `origin` points to
  // also depends on the type.
  int64_t move(int64_t lot, const std::string& type, double quantity, std::optional<int64_t> origin = 1,
               const std::string& date = "2026-03-01 10:00:00", std::optional<std::string> notes = std::nullopt) {
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, notes, created_by) VALUES (?, ?, ?, 1, ?, ?, ?, ?)",
        lot, type, quantity, date, origin, notes, user);
    return scalar("SELECT MAX(id) FROM inventory_movements");
  }
  // Runs with the keys off on one connection: rows that name what is gone.
  void unchecked(const std::string& sql) {
    auto c = db.state->pool->acquire();
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE((*c)->execute(sql));
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = ON"));
  }

  int64_t user = 0;
};

TEST_F(ProductionViewsTest, WarehouseOfProducedFoods) {
  EXPECT_EQ(ok("get_production_warehouse"), Json::array());
  // Torta gets a lower id than Pane but is expected after it, so a view that returned rows in id
  // order would fail.
  int64_t torta = add_food("Torta", 2);
  int64_t pane = add_food("Pane");
  int64_t farina = add_food("Farina");
  int64_t vuoto = add_food("Zuppa");
  add_lot(farina, "F1", "2026-01-01", "incoming");  // a received food is no produced food
  // Lot 1 is the Farina lot just added. It has stock, so only its type keeps the food out of the
  // answer.
  move(1, "incoming", 5);

  // Pane: full precision over its lots, the next expiry only among lots with stock, undated lots
  // never the next expiry.
  move(add_lot(pane, "L3", "2026-05-01"), "production_output", 1.234);
  int64_t l2 = add_lot(pane, "L2", "2026-04-01");
  move(l2, "production_output", 2.3456);
  // L1 expires before L2 but is emptied by the sale below, so the next expiry must skip it and
  // give L2's date.
  int64_t used = add_lot(pane, "L1", "2026-03-01");
  move(used, "production_output", 2);
  move(used, "sale", 2);
  move(add_lot(pane, "L0", ""), "production_output", 1);
  add_lot(pane, "L9", "2026-02-01");  // no movements: stock 0
  // Torta: used up and below zero.
  int64_t t1 = add_lot(torta, "T1", "2026-06-01", "internal", 3);
  // The stock becomes 1 - 1.5 = -0.5, and the lot has status 3, which does not keep it out of the
  // count or the total.
  move(t1, "production_output", 1);
  move(t1, "production_input", 1.5);
  add_lot(vuoto, "Z1", "");
  exec("DELETE FROM lots WHERE food_id = ?", vuoto);  // a food whose lots are gone

  Json w = ok("get_production_warehouse");
  ASSERT_EQ(w.size(), 2u);
  // The five lots counted are L3, L2, L1, L0 and L9, including the emptied one and the one without
  // movements. The total is 4.5796, so a view that rounded to 4.58 would fail here.
  EXPECT_EQ(w[0], (Json{{"food_id", pane},
                        {"gtin", "80"},
                        {"food_name", "Pane"},
                        {"unit_of_measure_id", 1},
                        {"um_symbol", "kg"},
                        {"food_category", "food"},
                        {"lots_count", 5},
                        {"total_quantity", 1.234 + 2.3456 + 1.0},
                        {"next_expiration", "2026-04-01"}}));
  EXPECT_EQ(w[1]["food_name"], "Torta");
  EXPECT_EQ(w[1]["food_category"], "semi-food");
  EXPECT_EQ(w[1]["lots_count"], 1);
  EXPECT_EQ(w[1]["total_quantity"], -0.5) << "a lot below zero lowers the total";
  // T1 has an expiry date, but its stock is not above zero, so no date is reported.
  EXPECT_EQ(w[1]["next_expiration"], nullptr);

  // A food whose unit and category rows are gone.
  unchecked("UPDATE foods SET default_unit_of_measure_id = 9, category_id = 9 WHERE id = " + std::to_string(torta));
  // The row must survive with null names; an inner join on units or categories would drop Torta
  // from the list.
  w = ok("get_production_warehouse");
  EXPECT_EQ(w[1]["um_symbol"], nullptr);
  EXPECT_EQ(w[1]["food_category"], nullptr);
}

// The lots are created out of the expected order, which is by expiry date, then by lot number,
// with the undated lot at the end. B1 is created before A1 with the same date, so the tie cannot
// be settled by id.
TEST_F(ProductionViewsTest, LotsOfAProducedFood) {
  int64_t pane = add_food("Pane");
  int64_t undated = add_lot(pane, "A0", "");
  int64_t late = add_lot(pane, "B2", "2026-05-01", "internal", 3);
  int64_t early_b = add_lot(pane, "B1", "2026-04-01");
  int64_t early_a = add_lot(pane, "A1", "2026-04-01", "internal", 4, 2);
  add_lot(pane, "R1", "2026-01-01", "incoming");  // received lots are not listed
  move(late, "production_output", 1.005);
  move(late, "production_output", 2.3333);
  // The four movements cover both signs: 2 + 0.5 + 0.25 - 1 = 1.75 available.
  move(early_b, "production_output", 2);
  move(early_b, "return", 0.5);
  move(early_b, "adjustment", 0.25);
  move(early_b, "waste", 1);
  exec(
      "INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('RC1', 1, 'd', 'x'), "
      "('RC2', 1, 'd', 'y')");
  // Recalled twice and blocked: listed once, recalled whatever its status.
  exec("INSERT INTO recall_lots (recall_id, lot_id) VALUES (1, ?), (2, ?)", late, late);
  // Status 99 has no row, so the lot must stay listed with its raw `status_id` and a null
  // `status_code`.
  unchecked("UPDATE lots SET status_id = 99 WHERE id = " + std::to_string(early_a));

  Json lots = ok("get_production_warehouse_lots", {{"foodId", pane}});
  ASSERT_EQ(lots.size(), 4u);
  EXPECT_EQ(lots[0], (Json{{"lot_id", early_a},
                           {"lot_number", "A1"},
                           {"expiration_date", "2026-04-01"},
                           {"available", 0.0},
                           {"um_symbol", "pz"},
                           {"recalled", 0},
                           {"status_id", 99},
                           {"status_code", nullptr}}));
  EXPECT_EQ(lots[1]["lot_id"], early_b);
  EXPECT_EQ(lots[1]["available"], 1.75);
  EXPECT_EQ(lots[1]["status_code"], "active");
  EXPECT_EQ(lots[2]["lot_id"], late);
  // The movements add up to 1.005 + 2.3333 = 3.3383, shown as 3.34, whereas the warehouse total
  // keeps its full precision.
  EXPECT_EQ(lots[2]["available"], 3.34) << "to two decimals";
  EXPECT_EQ(lots[2]["recalled"], 1);
  EXPECT_EQ(lots[2]["status_code"], "blocked");
  EXPECT_EQ(lots[3]["lot_id"], undated);
  EXPECT_EQ(lots[3]["expiration_date"], nullptr) << "undated lots last";
  // An unknown food gives an empty list and no error, while an argument of the wrong type is
  // refused with its name and the command's.
  EXPECT_EQ(ok("get_production_warehouse_lots", {{"foodId", 999}}), Json::array());
  EXPECT_EQ(err("get_production_warehouse_lots", {{"foodId", "x"}}),
            Json("invalid args `foodId` for command `get_production_warehouse_lots`: invalid type: string \"x\", "
                 "expected i64"));
}

TEST_F(ProductionViewsTest, MovementsOfALotWithTheirOrigins) {
  int64_t pane = add_food("Pane");
  int64_t lot = add_lot(pane, "L1", "2026-05-01");
  int64_t other = add_lot(pane, "L2", "2026-05-01");
  // Origin number 1 is made valid in several tables at once: a batch, a sale, a control entry and
  // a recall. A label looked up in the wrong table would therefore show a wrong code instead of
  // staying empty.
  exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('PROD-1', ?, 'd')", lot);
  exec("INSERT INTO sales (customer_id, document_number) VALUES (2, 'DDT-7'), (2, NULL)");
  exec("INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES ('QC-1', ?, 'd')",
       user);
  exec(
      "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, outcome) "
      "VALUES (1, ?, 3, 2, 'partially_accepted')",
      lot);
  exec("INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('RC1', 1, 'd', 'x')");

  // Each case is one movement of the lot; `label` is the expected `origin_label`, an empty string
  // and not null when nothing can be named.
  struct Case {
    std::string type;
    std::optional<int64_t> origin;
    std::optional<std::string> notes;
    std::string label;
  };
  // Two waste cases share origin 1 and differ only in their notes, so the notes must decide
  // whether the control's protocol is shown.
  const std::vector<Case> cases = {
      {"production_output", 1, std::nullopt, "PROD-1"},
      {"production_input", 1, std::nullopt, "PROD-1"},
      {"production_input", 77, std::nullopt, ""},  // a batch that is gone
      {"sale", 1, std::nullopt, "DDT-7"},
      {"sale", 2, std::nullopt, ""},  // a sale without document number
      {"waste", 1, "Decurtazione controllo qualità", "QC-1"},
      // A recall's withdrawal whose recall id equals the control entry's id: no protocol.
      {"waste", 1, "Quantità rimossa per richiamo (ritiro)", ""},
      {"waste", std::nullopt, "Merce scaduta", ""},
      {"return", 1, std::nullopt, ""},
      {"adjustment", 1, std::nullopt, ""},
  };
  // Inserted newest first: the view orders by date, then id.
  for (size_t i = 0; i < cases.size(); ++i)
    move(lot, cases[i].type, 1.5, cases[i].origin, "2026-03-0" + std::to_string(9 - i) + " 10:00:00", cases[i].notes);
  move(lot, "sale", 1, 1, "2026-03-09 10:00:00");  // same date as the first: after it by id
  // This movement belongs to another lot. The size check below would see one row too many if it
  // leaked in.
  move(other, "incoming", 9);

  Json m = ok("get_production_lot_movements", {{"lotId", lot}});
  ASSERT_EQ(m.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Case 0 carries the latest date, so with ten cases it comes back at row 9, and case 9 at row
    // 0.
    const Json& row = m[cases.size() - 1 - i];
    EXPECT_EQ(row["movement_type"], cases[i].type) << i;
    EXPECT_EQ(row["origin_label"], cases[i].label) << i << " " << cases[i].type;
  }
  EXPECT_EQ(m[cases.size()]["movement_type"], "sale");
  // The expected names are not in alphabetical order, so this fixes the order in which the fields
  // are sent as well as the set of them.
  std::vector<std::string> keys;
  for (auto it = m[0].begin(); it != m[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "lot_id", "movement_type", "quantity", "movement_date", "notes",
                                            "um_symbol", "origin_label"}));
  EXPECT_EQ(m[0]["quantity"].dump(), "1.5");
  EXPECT_EQ(m[0]["um_symbol"], "kg");
  EXPECT_EQ(m[0]["notes"], nullptr);
  EXPECT_EQ(ok("get_production_lot_movements", {{"lotId", 999}}), Json::array());
}

// The four internal lots have four different statuses and all are offered. The order is by expiry,
// then by number, with the undated lot last: L3, L1, L2, L0.
TEST_F(ProductionViewsTest, LotsOfferedForQualityControl) {
  int64_t pane = add_food("Pane");
  int64_t a = add_lot(pane, "L2", "2026-05-01", "internal", 4);
  int64_t b = add_lot(pane, "L1", "2026-05-01", "internal", 3);
  int64_t c = add_lot(pane, "L0", "");
  int64_t d = add_lot(pane, "L3", "2026-04-01", "internal", 2);
  // With the earliest date of all, this lot would come first if received lots were offered.
  add_lot(pane, "R1", "2026-01-01", "incoming");
  // The outputs give 2.005 + 1.001 = 3.006, shown as 3.01. The sale and the waste below would
  // bring it near 0 if they were subtracted.
  move(a, "production_output", 2.005);
  move(a, "production_output", 1.001);
  move(a, "sale", 2);
  move(a, "waste", 1);
  // Output and consumption cancel, so the lot's stock is 0, yet it must be offered with 4
  // produced.
  move(b, "production_output", 4);
  move(b, "production_input", 4);
  Json q = ok("get_production_qc_lots", {{"foodId", pane}});
  ASSERT_EQ(q.size(), 4u);
  // L3 has no movements at all and is still offered, with 0.0 produced.
  EXPECT_EQ(q[0], (Json{{"lot_id", d},
                        {"lot_number", "L3"},
                        {"expiration_date", "2026-04-01"},
                        {"produced", 0.0},
                        {"um_symbol", "kg"}}));
  EXPECT_EQ(q[1]["lot_id"], b);
  EXPECT_EQ(q[1]["produced"], 4.0) << "consumption is not looked at";
  EXPECT_EQ(q[2]["lot_id"], a);
  EXPECT_EQ(q[2]["produced"], 3.01) << "sales and waste are not looked at; two decimals";
  EXPECT_EQ(q[3]["lot_id"], c);
  EXPECT_EQ(q[3]["expiration_date"], nullptr);
  EXPECT_EQ(ok("get_production_qc_lots", {{"foodId", 999}}), Json::array());
}

}  // namespace
}  // namespace mirelva::test
