// Sales through the dispatcher on a real temporary database: recording, changing and deleting a
// sale with its lines and movements, the sale form's lookups, and the sale list and detail.
#include <gmock/gmock.h>

#include <ctime>

#include "support/dispatcher_fixture.h"
#include "util/time_text.h"

namespace mirelva::test {
namespace {

using ::testing::HasSubstr;

// Exercises the sale commands from validation to stored rows and back through the lookups, list
// and detail. Lots are seeded by SQL together with the movement that gives them stock, sales are
// sent as JSON, and the effect is measured by recomputing stock from the movements. Refusals are
// compared through a footprint of counts and totals taken before the call. Expiry dates are
// relative to the current day, obtained by shifting the clock in steps of 86400 seconds and
// formatting as local time, so day(-1) is yesterday and day(0) today.
std::string day(int offset) { return util::format_local(std::time(nullptr) + offset * 86400, "%Y-%m-%d"); }

class SalesTest : public DispatcherTest {
 protected:
  // The order fixes the ids that the tests use as literals: unit 1, company 1 as producer and
  // supplier, and customers 2 and 3. The login comes before any lot because add_lot stores the
  // user as its creator.
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");     // 1: owner
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Centrale')");   // 2
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Trattoria Due')");  // 3
    food = add_food("8001", "Lasagne");
  }
  int64_t add_food(const std::string& gtin, const std::string& name) {
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES (?, ?, 1, 1)", gtin, name);
    return scalar("SELECT MAX(id) FROM foods");
  }
  // A lot of `food` with an incoming or production movement of `stock` (none when negative).
  int64_t add_lot(const std::string& number, double stock = 10, const std::string& type = "internal",
                  const std::string& expiry = "", int64_t status = 1, int64_t of_food = 0) {
    // A lot without expiry gets an empty string in expiration_date, not NULL.
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES ('u', 1, ?, ?, ?, ?, 1, ?, ?)",
        number, of_food ? of_food : food, type, expiry, status, user);
    int64_t lot = scalar("SELECT MAX(id) FROM lots");
    // The movement carries origin_id 1, the same number as the first sale's id. Code that removes
    // a sale's movements must therefore match the movement type too, or it would delete this stock
    // as well.
    if (stock >= 0)
      exec(
          "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
          "origin_id, created_by) VALUES (?, ?, ?, 1, '2026-01-01 10:00:00', 1, ?)",
          lot, type == "internal" ? "production_output" : "incoming", stock, user);
    return lot;
  }
  // The unit is a Json value so that a test can pass null for a line without a unit.
  static Json item(int64_t lot, double quantity, Json unit = 1) {
    return {{"lot_id", lot}, {"quantity", quantity}, {"unit_of_measure_id", unit}};
  }
  // Holds the customer, document, date and lines; tests add optional fields such as notes or
  // channel themselves. An empty vector becomes an empty JSON array, which is how the "no lines"
  // case is sent.
  static Json sale(std::vector<Json> items, int64_t customer = 2, const std::string& date = "2026-03-01") {
    return {
        {"customer_id", customer}, {"document_number", "FT 1"}, {"sale_date", date}, {"items", Json(std::move(items))}};
  }
  // Works the balance out from the movements instead of asking a command, so it checks the writes
  // independently. Incoming and production quantities add, other types subtract: 10 produced and
  // 2.5 sold gives 7.5. A failed query returns -999, which no test expects as a balance.
  double stock(int64_t lot) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->query_optional(
        "SELECT COALESCE(SUM(CASE WHEN movement_type IN ('incoming', 'production_output') THEN quantity "
        "ELSE -quantity END), 0) FROM inventory_movements WHERE lot_id = ?",
        [](const db::Row& row) -> DbResult<double> { return row.real(0); }, lot);
    return r && *r ? **r : -999;
  }
  // What a refused write must leave untouched.
  std::vector<int64_t> footprint() {
    return {scalar("SELECT COUNT(*) FROM sales"), scalar("SELECT COUNT(*) FROM sale_items"),
            scalar("SELECT COUNT(*) FROM inventory_movements"), scalar("SELECT COUNT(*) FROM audit_logs"),
            scalar("SELECT COALESCE(SUM(quantity * 1000), 0) FROM inventory_movements")};
  }

  int64_t user = 0;
  int64_t food = 0;
};

// ------------------------------------------------------------------------------- the check

TEST_F(SalesTest, RefusalsComeInTheirOrderAndWriteNothing) {
  // The lots below differ from a sellable one in a single respect, so each refusal points to one
  // rule. This one is valid and serves as the passing line in the mixed cases.
  const int64_t active = add_lot("L-ACT", 10, "internal", day(30));
  const int64_t quarantined = add_lot("L-QUA", 10, "internal", "", 2);
  const int64_t blocked = add_lot("L-BLO", 10, "internal", "", 3);
  const int64_t recalled = add_lot("L-RIC", 10, "internal", "", 4);
  const int64_t incoming = add_lot("L-ACQ", 10, "incoming");
  const int64_t semi = add_lot("S-SEMI", 10);
  // Together with the empty number below, this shows that the rule is not "starts with S": a
  // number that lacks a leading capital L is refused as semi-finished, and the comparison respects
  // case.
  const int64_t lower = add_lot("l-min", 10);
  const int64_t unnamed = add_lot("", 10);
  const int64_t expired = add_lot("L-SCA", 10, "internal", day(-1));
  // A fractional stock shows how the message prints numbers: 4.5 keeps its decimal, while 10
  // appears without one.
  const int64_t half = add_lot("L-MEZ", 4.5);
  struct Case {
    Json data;
    std::string message;
  };
  // The order shows in cases with two faults. With no customer and no lines, the customer answers
  // first. Lot 999 does not exist, yet with quantity 0 the quantity message wins, so the quantity
  // is tested before the lot is read; with quantity 1 the missing lot gives the general read
  // error.
  const std::vector<Case> cases = {
      {sale({}, 0), "Seleziona un cliente per la vendita."},
      {sale({item(active, 1)}, -3), "Seleziona un cliente per la vendita."},
      {sale({}), "Aggiungi almeno un articolo alla vendita."},
      {sale({item(999, 0)}), "La quantità venduta deve essere positiva."},
      {sale({item(active, -1)}), "La quantità venduta deve essere positiva."},
      {sale({item(999, 1)}), kReadError},
      {sale({item(quarantined, 1)}),
       "Il lotto L-QUA non è vendibile: il suo stato non è 'active' (sospeso, bloccato o richiamato)."},
      {sale({item(blocked, 1)}),
       "Il lotto L-BLO non è vendibile: il suo stato non è 'active' (sospeso, bloccato o richiamato)."},
      {sale({item(recalled, 1)}),
       "Il lotto L-RIC non è vendibile: il suo stato non è 'active' (sospeso, bloccato o richiamato)."},
      {sale({item(incoming, 1)}), "Il lotto L-ACQ non è un prodotto di produzione interna."},
      {sale({item(semi, 1)}), "Il lotto S-SEMI è un semilavorato ('S...') e non può essere venduto."},
      {sale({item(lower, 1)}), "Il lotto l-min è un semilavorato ('S...') e non può essere venduto."},
      {sale({item(unnamed, 1)}), "Il lotto  è un semilavorato ('S...') e non può essere venduto."},
      {sale({item(expired, 1)}), "Il lotto L-SCA è scaduto e non può essere venduto."},
      {sale({item(half, 5)}),
       "Quantità richiesta (5) superiore alla disponibilità del lotto L-MEZ (disponibili: 4.5)."},
      {sale({item(active, 10.25)}),
       "Quantità richiesta (10.25) superiore alla disponibilità del lotto L-ACT (disponibili: 10)."},
      // The first failing line wins, and its first failing test.
      {sale({item(active, 1), item(blocked, 0), item(expired, 1)}), "La quantità venduta deve essere positiva."},
      {sale({item(active, 1), item(expired, 1), item(half, 9)}), "Il lotto L-SCA è scaduto e non può essere venduto."},
  };
  // Taken after the lots are seeded, so any difference can come only from the commands in the
  // loop.
  const auto before = footprint();
  for (const auto& c : cases) {
    EXPECT_EQ(err("create_sale", {{"data", c.data}}), Json(c.message)) << c.data.dump();
    EXPECT_EQ(footprint(), before) << c.data.dump();
  }
  EXPECT_TRUE(logged("create_sale error: Validation(\"Seleziona un cliente per la vendita.\")"));
}

TEST_F(SalesTest, ExpiryTodayNoneOrUnreadableIsNotExpired) {
  // Today's date is still sellable. The other filled values name past or impossible days but are
  // not plain zero-padded YYYY-MM-DD dates, so they are treated as if there were no expiry.
  const std::vector<std::string> expiries = {day(0),       "",           "2020-01-01 10:00:00",
                                             "2020-02-30", "01/01/2020", "2020-1-05"};
  for (const auto& e : expiries) {
    // The "L-" prefix gets the lot past the number check, whatever the date text looks like.
    const int64_t lot = add_lot("L-" + e, 3, "internal", e);
    EXPECT_EQ(ok("create_sale", {{"data", sale({item(lot, 3)})}}), Json("Vendita registrata con successo.")) << e;
    EXPECT_EQ(stock(lot), 0) << e;
  }
}

TEST_F(SalesTest, MissingActiveStatusIsRefused) {
  const int64_t lot = add_lot("L1");
  // The lot still points at the same status row; just the code is gone. The line has quantity 0,
  // which would be refused by itself, so getting the status message shows that the lookup comes
  // before the lines are checked.
  exec("UPDATE lot_status SET code = 'attivo' WHERE code = 'active'");
  EXPECT_EQ(err("create_sale", {{"data", sale({item(lot, 0)})}}), Json("Stato 'active' non configurato nel sistema."));
}

// Lines of one request on the same lot take from one stock: their sum is compared with it.
TEST_F(SalesTest, LinesOnOneLotAreComparedTogether) {
  const int64_t lot = add_lot("L1", 10);
  const int64_t other = add_lot("L2", 10);
  // Each 6 would fit into 10 alone; together they make 12 and are refused. The line on another lot
  // in between shows that the sum does not depend on the lines being adjacent.
  EXPECT_EQ(err("create_sale", {{"data", sale({item(lot, 6), item(other, 1), item(lot, 6)})}}),
            Json("Quantità richiesta (12) superiore alla disponibilità del lotto L1 (disponibili: 10)."));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(stock(lot), 10);
  // 4 and 6 use up exactly the 10 available, which is allowed: the limit is inclusive.
  EXPECT_EQ(ok("create_sale", {{"data", sale({item(lot, 4), item(other, 1), item(lot, 6)})}}),
            Json("Vendita registrata con successo."));
  EXPECT_EQ(stock(lot), 0);
  EXPECT_EQ(stock(other), 9);
}

// ----------------------------------------------------------------------------- the writes

TEST_F(SalesTest, CreateWritesSaleLinesMovementsAndOneAuditRow) {
  const int64_t lot = add_lot("L1", 10, "internal", day(5));
  const int64_t other = add_lot("L2", 8);
  // The second line sells the full 8 of its lot and has no unit, which must be stored as NULL and
  // not replaced by a default.
  Json data = sale({item(lot, 2.5), item(other, 8, nullptr)});
  data["notes"] = "consegna";
  data["pos_receipt_number"] = "R-7";
  data["service_point"] = "Banco";
  data["sale_channel_id"] = 2;
  // A field the sale does not store is ignored, not rejected.
  data["customer_name"] = "ignorata";
  EXPECT_EQ(ok("create_sale", {{"data", data}}), Json("Vendita registrata con successo."));

  // In SQL a NULL operand makes the whole concatenation NULL, so this match also proves that each
  // of the seven columns was filled.
  EXPECT_EQ(text("SELECT customer_id || '|' || document_number || '|' || sale_date || '|' || notes || '|' || "
                 "pos_receipt_number || '|' || service_point || '|' || sale_channel_id FROM sales"),
            "2|FT 1|2026-03-01|consegna|R-7|Banco|2");
  // Ordering the subquery by id checks that the lines were stored in the order they were sent.
  EXPECT_EQ(text("SELECT group_concat(lot_id || ':' || quantity || ':' || IFNULL(unit_of_measure_id, 'null'), ',') "
                 "FROM (SELECT * FROM sale_items ORDER BY id)"),
            std::to_string(lot) + ":2.5:1," + std::to_string(other) + ":8.0:null");
  // One movement per line, tied to the sale by origin_id. Equal updated_at and movement_date mean
  // that both columns received the same timestamp.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'sale' AND origin_id = 1 AND "
                   "created_by = ? AND updated_by = ? AND updated_at = movement_date",
                   user, user),
            2);
  EXPECT_EQ(stock(lot), 7.5);
  EXPECT_EQ(stock(other), 0);
  // The concatenation covers the whole audit table, so a second entry, for instance one per line,
  // would break the match.
  EXPECT_EQ(text("SELECT group_concat(table_name || ':' || record_id || ':' || operation || ':' || user_id) "
                 "FROM audit_logs"),
            "sales:1:INSERT:" + std::to_string(user));
}

TEST_F(SalesTest, UpdateGivesBackTheSalesOwnQuantityAndReplacesItsLines) {
  const int64_t lot = add_lot("L1", 10);
  const int64_t other = add_lot("L2", 5);
  // Takes the entire stock, so the update below can succeed only if the sale's own 10 is counted
  // as available again.
  ok("create_sale", {{"data", sale({item(lot, 10)})}});
  EXPECT_EQ(stock(lot), 0);
  const int64_t old_line = scalar("SELECT id FROM sale_items");

  Json changed = sale({item(lot, 10), item(other, 2)}, 3, "2026-03-02");
  EXPECT_EQ(ok("update_sale", {{"saleId", 1}, {"data", changed}}), Json("Vendita aggiornata con successo."));
  EXPECT_EQ(stock(lot), 0);
  EXPECT_EQ(stock(other), 3);
  // The notes column is NULL because neither request sent any.
  EXPECT_EQ(text("SELECT customer_id || '|' || sale_date || '|' || IFNULL(notes, 'null') FROM sales"),
            "3|2026-03-02|null");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sale_items WHERE id = ?", old_line), 0) << "lines get new ids";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sale_items WHERE sale_id = 1"), 2);
  // Two movements for two lines: the one written by the original sale has been removed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'sale' AND origin_id = 1"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'sales' AND record_id = '1' AND "
                   "operation = 'UPDATE' AND user_id = ?",
                   user),
            1);

  // More than the sale took plus what is left: refused, the old lines and movements stay.
  const auto before = footprint();
  // The lot has 0 left and the sale itself holds 10, so 10 is the most an update may ask for and
  // 10.5 is refused.
  EXPECT_EQ(err("update_sale", {{"saleId", 1}, {"data", sale({item(lot, 10.5)})}}),
            Json("Quantità richiesta (10.5) superiore alla disponibilità del lotto L1 (disponibili: 10)."));
  EXPECT_EQ(footprint(), before);
  EXPECT_EQ(stock(lot), 0);
}

TEST_F(SalesTest, UpdateAndDeleteOfAMissingSaleChangeNothing) {
  const int64_t lot = add_lot("L1", 10);
  const int64_t blocked = add_lot("L2", 10, "internal", "", 3);
  ok("create_sale", {{"data", sale({item(lot, 4)})}});
  const auto before = footprint();
  EXPECT_EQ(err("update_sale", {{"saleId", 42}, {"data", sale({item(lot, 1)})}}), Json("Record non trovato"));
  // The lines are checked before the sale is looked up, so a blocked lot hides the fact that sale
  // 42 does not exist.
  EXPECT_EQ(err("update_sale", {{"saleId", 42}, {"data", sale({item(blocked, 1)})}}),
            Json("Il lotto L2 non è vendibile: il suo stato non è 'active' (sospeso, bloccato o richiamato)."))
      << "a line that fails answers first";
  EXPECT_EQ(err("delete_sale", {{"saleId", 42}}), Json("Record non trovato"));
  EXPECT_EQ(footprint(), before);
  EXPECT_TRUE(logged("update_sale error: NotFound"));
  EXPECT_TRUE(logged("delete_sale error: NotFound"));
}

TEST_F(SalesTest, DeleteRemovesLinesAndMovementsAndGivesTheStockBack) {
  const int64_t lot = add_lot("L1", 10);
  ok("create_sale", {{"data", sale({item(lot, 4)})}});
  // A movement of another type that happens to carry the same origin id stays.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, origin_id, created_by) "
      "VALUES (?, 'waste', 1, '2026-01-02 10:00:00', 1, ?)",
      lot, user);
  EXPECT_EQ(ok("delete_sale", {{"saleId", 1}}), Json("Vendita eliminata con successo."));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sale_items"), 0);
  EXPECT_EQ(stock(lot), 9);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'sales' AND record_id = '1' AND "
                   "operation = 'DELETE' AND user_id = ?",
                   user),
            1);
}

TEST_F(SalesTest, ACustomerWithoutRowFailsTheInsert) {
  const int64_t lot = add_lot("L1", 10);
  const auto before = footprint();
  // Customer 77 is a positive id and passes the request checks, so the failure comes from the
  // database while writing. The unchanged footprint shows that nothing from the attempt stays
  // behind.
  EXPECT_EQ(err("create_sale", {{"data", sale({item(lot, 1)}, 77)}}), Json(kReadError));
  EXPECT_EQ(footprint(), before);
  EXPECT_EQ(stock(lot), 10);
  EXPECT_TRUE(logged("create_sale error: Database("));
}

TEST_F(SalesTest, ArgumentErrorsAndNoUserWriteNothing) {
  const int64_t lot = add_lot("L1", 10);
  const auto before = footprint();
  Json no_date = sale({item(lot, 1)});
  no_date.erase("sale_date");
  // The quantity is text here; a string is not converted to a number.
  Json bad_item = sale({{{"lot_id", lot}, {"quantity", "1"}}});
  struct Case {
    std::string command;
    Json args;
    std::string message;
  };
  // These fail while the arguments are decoded, before any sale rule applies. Some have several
  // gaps: a request with just a customer is answered with the missing sale_date, not the missing
  // items.
  const std::vector<Case> cases = {
      {"create_sale", Json::object(), "command create_sale missing required key data"},
      {"create_sale", {{"data", no_date}}, "missing field `sale_date`"},
      {"create_sale", {{"data", sale({{{"quantity", 1}}})}}, "missing field `lot_id`"},
      {"create_sale", {{"data", bad_item}}, "expected f64"},
      {"create_sale", {{"data", {{"customer_id", 2}}}}, "missing field `sale_date`"},
      {"create_sale", {{"data", {{"customer_id", 2.5}, {"sale_date", "d"}, {"items", Json::array()}}}}, "invalid type"},
      {"update_sale", {{"data", sale({item(lot, 1)})}}, "command update_sale missing required key saleId"},
      {"update_sale", {{"saleId", "1"}, {"data", sale({item(lot, 1)})}}, "invalid args `saleId`"},
      {"delete_sale", {{"saleId", 1.5}}, "invalid args `saleId`"},
  };
  for (const auto& c : cases) {
    Json e = err(c.command, c.args);
    ASSERT_TRUE(e.is_string()) << e.dump();
    // Matches a part of the message, because the decoded field's error may be wrapped in a longer
    // sentence.
    EXPECT_THAT(e.get<std::string>(), HasSubstr(c.message)) << c.args.dump();
  }
  // Creates sale 1 so that the update and the delete below have a real target and can fail only
  // for want of a user.
  ok("create_sale", {{"data", sale({item(lot, 1)})}});
  const auto after_one = footprint();
  logout();
  for (const auto& [command, args] :
       std::vector<std::pair<std::string, Json>>{{"create_sale", {{"data", sale({item(lot, 1)})}}},
                                                 {"update_sale", {{"saleId", 1}, {"data", sale({item(lot, 1)})}}},
                                                 {"delete_sale", {{"saleId", 1}}}})
    EXPECT_EQ(err(command, args), Json("Nessun utente autenticato")) << command;
  EXPECT_EQ(footprint(), after_one);
  // Makes sure the footprint reacts to a real sale; otherwise the equality checks would prove
  // nothing.
  EXPECT_NE(before, after_one);
}

// -------------------------------------------------------------------------------- lookups

TEST_F(SalesTest, ChannelsAllByName) {
  // An inactive channel must still be among the five returned, with active given as 0.
  exec("UPDATE sale_channels SET active = 0 WHERE code = 'online'");
  Json channels = ok("get_sale_channels");
  ASSERT_EQ(channels.size(), 5u);
  std::vector<std::string> names;
  for (auto& c : channels) names.push_back(c["name"]);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  Json online;
  for (auto& c : channels)
    if (c["code"] == "online") online = c;
  EXPECT_EQ(online["active"], 0);
  EXPECT_EQ(channels[0].size(), 6u);
  EXPECT_EQ(channels[0].begin().key(), "id");
}

TEST_F(SalesTest, SaleableFoodsAndLotsFollowTheirFilters) {
  // The fixture's food exists but has no lot yet, so it is not offered.
  EXPECT_EQ(ok("get_saleable_foods"), Json::array());
  // From here each food gets one lot with one distinguishing trait, so its presence in the list
  // tells whether that trait is admitted. The expected names are those with a lot expiring today,
  // a lower-case number and zero stock.
  const int64_t today = add_food("8002", "Arrosto");
  add_lot("L-OGGI", 2, "internal", day(0), 1, today);
  const int64_t yesterday = add_food("8003", "Brodo");
  add_lot("L-IERI", 2, "internal", day(-1), 1, yesterday);
  const int64_t semi = add_food("8004", "Crema");
  add_lot("S-1", 2, "internal", day(9), 1, semi);
  const int64_t bought = add_food("8005", "Dado");
  add_lot("L-ACQ", 2, "incoming", day(9), 1, bought);
  const int64_t lower = add_food("8006", "Erbe");
  add_lot("l-min", 2, "internal", day(9), 1, lower);
  const int64_t sold_out = add_food("8007", "Focaccia");
  // The two lookups differ on stock: the food is offered although its lot has a balance of 0, but
  // get_saleable_lots then returns nothing for it.
  add_lot("L-ZERO", 0, "internal", day(9), 1, sold_out);
  const int64_t no_expiry = add_food("8008", "Gnocchi");
  // A lot without an expiry date is not offered here, although create_sale accepts such a lot when
  // it is named directly.
  add_lot("L-NODATE", 2, "internal", "", 1, no_expiry);

  std::vector<std::string> names;
  for (auto& f : ok("get_saleable_foods")) names.push_back(f["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Arrosto", "Erbe", "Focaccia"}));
  EXPECT_EQ(ok("get_saleable_foods")[0], (Json{{"food_id", today},
                                               {"gtin", "8002"},
                                               {"name", "Arrosto"},
                                               {"default_unit_of_measure_id", 1},
                                               {"um_symbol", "kg"}}));
  EXPECT_EQ(ok("get_saleable_lots", {{"foodId", sold_out}}), Json::array());
  EXPECT_EQ(ok("get_saleable_lots", {{"foodId", lower}}).size(), 1u) << "LIKE 'L%' admits a lower-case l";

  // Order: expiry, then number; a blocked lot with stock is listed; a lot without movements is not.
  const int64_t pasta = add_food("8009", "Pasta");
  add_lot("L-B", 3, "internal", day(4), 1, pasta);
  add_lot("L-A", 2, "internal", day(4), 1, pasta);
  // Status 3 is refused by create_sale, yet the lot is listed, so appearing here does not mean
  // that a sale will go through. Its earlier expiry puts it first.
  const int64_t blocked = add_lot("L-C", 5, "internal", day(2), 3, pasta);
  // With the earliest date it would head the list if it were included; a stock of -1 means it has
  // no movement at all.
  add_lot("L-D", -1, "internal", day(1), 1, pasta);
  Json lots = ok("get_saleable_lots", {{"foodId", pasta}});
  ASSERT_EQ(lots.size(), 3u);
  EXPECT_EQ(lots[0], (Json{{"lot_id", blocked},
                           {"lot_number", "L-C"},
                           {"expiration_date", day(2)},
                           {"quantity_available", 5.0},
                           {"unit_of_measure_id", 1},
                           {"um_symbol", "kg"}}));
  EXPECT_EQ(lots[1]["lot_number"], "L-A");
  EXPECT_EQ(lots[2]["lot_number"], "L-B");
  EXPECT_EQ(ok("get_saleable_lots", {{"foodId", 999}}), Json::array());
  EXPECT_THAT(err("get_saleable_lots", Json::object()).get<std::string>(), HasSubstr("missing required key foodId"));
}

// ------------------------------------------------------------------------ list and detail

TEST_F(SalesTest, ListAndDetailKeepNullsAndDanglingIds) {
  // The sales below are written by SQL, so this stock is never drawn on and the rows can hold ids
  // that point nowhere.
  const int64_t lot = add_lot("L1", 100);
  // Sale 1: no channel, no document; sale 2: a channel id with no row, same date; sale 3: older,
  // without lines.
  exec("INSERT INTO sales (customer_id, sale_date) VALUES (2, '2026-03-05')");
  exec(
      "INSERT INTO sales (customer_id, document_number, sale_date, sale_channel_id) VALUES (3, 'FT 9', '2026-03-05', "
      "99)");
  exec("INSERT INTO sales (customer_id, sale_date, sale_channel_id) VALUES (2, '2026-03-01', 1)");
  exec("INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (1, ?, 2, NULL)", lot);
  exec("INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (2, ?, 3, 555)", lot);
  exec("INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (1, ?, 1.5, 1)", lot);

  Json list = ok("get_sales");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], 2) << "equal dates: the higher id first";
  EXPECT_EQ(list[1]["id"], 1);
  EXPECT_EQ(list[2]["id"], 3);
  // Comparing the whole object also fixes what is left out: the list gives the channel's name
  // without its id, and its lines carry no food_id. Channel 99 and unit 555 have no row, which
  // yields null names while the sale and its line are kept.
  EXPECT_EQ(list[0], (Json{{"id", 2},
                           {"customer_id", 3},
                           {"customer_name", "Trattoria Due"},
                           {"document_number", "FT 9"},
                           {"sale_date", "2026-03-05"},
                           {"sale_channel_name", nullptr},
                           {"items",
                            {{{"id", 2},
                              {"lot_id", lot},
                              {"lot_number", "L1"},
                              {"food_name", "Lasagne"},
                              {"gtin", "8001"},
                              {"quantity", 3.0},
                              {"unit_of_measure_id", 555},
                              {"um_symbol", nullptr}}}}}));
  EXPECT_EQ(list[1]["items"].size(), 2u);
  EXPECT_EQ(list[1]["items"][0]["unit_of_measure_id"], nullptr);
  EXPECT_EQ(list[1]["items"][1]["um_symbol"], "kg");
  EXPECT_EQ(list[1]["document_number"], nullptr);
  EXPECT_EQ(list[2]["items"], Json::array());
  EXPECT_EQ(list[2]["sale_channel_name"], "Vendita al banco");

  Json detail = ok("get_sale_by_id", {{"saleId", 2}});
  // The detail adds sale_channel_id and each line's food_id. The dangling 99 is returned as stored
  // beside a null name.
  EXPECT_EQ(detail, (Json{{"id", 2},
                          {"customer_id", 3},
                          {"customer_name", "Trattoria Due"},
                          {"document_number", "FT 9"},
                          {"sale_date", "2026-03-05"},
                          {"sale_channel_id", 99},
                          {"sale_channel_name", nullptr},
                          {"items",
                           {{{"id", 2},
                             {"food_id", food},
                             {"lot_id", lot},
                             {"lot_number", "L1"},
                             {"food_name", "Lasagne"},
                             {"gtin", "8001"},
                             {"quantity", 3.0},
                             {"unit_of_measure_id", 555},
                             {"um_symbol", nullptr}}}}}));
  Json one = ok("get_sale_by_id", {{"saleId", 1}});
  EXPECT_EQ(one["sale_channel_id"], nullptr);
  // The lines of a sale come in id order, 1 and then 3, skipping the line that belongs to sale 2.
  EXPECT_EQ(one["items"][0]["id"], 1);
  EXPECT_EQ(one["items"][1]["id"], 3);
  EXPECT_EQ(ok("get_sale_by_id", {{"saleId", 3}})["items"], Json::array());

  EXPECT_EQ(err("get_sale_by_id", {{"saleId", 404}}), Json("Record non trovato"));
  EXPECT_TRUE(logged("get_sale_by_id error: NotFound"));
}

TEST_F(SalesTest, NoSalesIsAnEmptyList) { EXPECT_EQ(ok("get_sales"), Json::array()); }

// A recorded sale reads back through the list and the detail as it was sent.
TEST_F(SalesTest, RecordedSaleReadsBack) {
  const int64_t lot = add_lot("L1", 10);
  Json data = sale({item(lot, 2)});
  // The channel is sent as an id and read back as its name, which checks the join as well as the
  // stored value.
  data["sale_channel_id"] = 3;
  ok("create_sale", {{"data", data}});
  Json detail = ok("get_sale_by_id", {{"saleId", 1}});
  EXPECT_EQ(detail["sale_channel_name"], "Ristorazione e catering");
  EXPECT_EQ(detail["items"][0]["quantity"], 2.0);
  // Tests for the key itself, because a key present with a null value would also be a difference
  // from the expected shape.
  EXPECT_EQ(ok("get_sales")[0]["items"][0].contains("food_id"), false);
  EXPECT_EQ(ok("get_sales")[0]["items"][0].contains("sale_id"), false);
}

}  // namespace
}  // namespace mirelva::test
