// Lots, their stock and the warehouse views of received lots: the page commands through the
// dispatcher and the shared repository operations on the same temporary database.
#include <functional>

#include "db/migrations.h"
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "support/dispatcher_fixture.h"
#include "support/lot_balances_check.h"

namespace mirelva::test {
namespace {

namespace lots = repositories::lot_repository;
namespace inv = repositories::inventory_repository;

class LotsStockTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Produttore Uno')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Fornitore Due')");
  }
  int64_t add_food(const std::string& gtin, const std::string& name, int64_t producer = 1) {
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) "
        "VALUES (?, ?, 1, 1, ?)",
        gtin, name, producer);
    return scalar("SELECT MAX(id) FROM foods");
  }
  int64_t add_lot(int64_t food, const std::string& number, const std::string& type = "incoming") {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES ('0b8f7d1e-0000-4000-8000-000000000001', 2, ?, ?, ?, '', 1, 1, ?)",
        number, food, type, user);
    return scalar("SELECT MAX(id) FROM lots");
  }
  void move(int64_t lot, const std::string& type, double quantity, int64_t origin = 1,
            const std::string& date = "2026-03-01 10:00:00") {
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, created_by) VALUES (?, ?, ?, 1, ?, ?, ?)",
        lot, type, quantity, date, origin, user);
  }
  double stock(int64_t lot) {
    auto c = db.state->pool->acquire();
    auto r = inv::get_lot_availability(**c, lot);
    EXPECT_TRUE(r.has_value());
    return r ? *r : -999;
  }
  db::PooledConnection conn() { return std::move(*db.state->pool->acquire()); }

  int64_t user = 0;
};

// Every movement type, after an incoming 10, adds one movement of 3.
TEST_F(LotsStockTest, StockFormulasOfEveryMovementType) {
  struct Case {
    std::string type;
    double lot_stock;
    double in, out, available;
  };
  const std::vector<Case> cases = {
      {"incoming", 13, 13, 0, 13}, {"production_output", 13, 10, 0, 7},
      {"return", 13, 13, 0, 13},   {"adjustment", 13, 13, 0, 13},
      {"sale", 7, 10, 3, 7},       {"production_input", 7, 10, 3, 7},
      {"waste", 7, 10, 3, 7},      {"transfer", 10, 10, 0, 7},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string gtin = "800" + std::to_string(++n);
    int64_t lot = add_lot(add_food(gtin, "Alimento " + std::to_string(n)), "L" + gtin);
    move(lot, "incoming", 10);
    move(lot, c.type, 3);
    EXPECT_EQ(stock(lot), c.lot_stock) << c.type;

    // The same formula as a subquery of another query, as the lot lists of other subjects use it.
    auto cn = conn();
    auto sub = cn->query_optional(
        "SELECT " + inv::lot_stock_of("l.id") + " FROM lots l WHERE l.id = ?",
        [](const db::Row& r) -> DbResult<double> { return r.real(0); }, lot);
    ASSERT_TRUE(sub && *sub);
    EXPECT_EQ(**sub, c.lot_stock) << c.type;

    Json detail = ok("get_warehouse_detail", {{"gtin", gtin}});
    ASSERT_EQ(detail.size(), 2u) << c.type;
    EXPECT_EQ(detail[0]["movement_type"], c.type);
    EXPECT_EQ(detail[0]["quantity"], 3.0);
  }
  Json situation = ok("get_warehouse_situation");
  ASSERT_EQ(situation.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Json& row = situation[i];  // names "Alimento 1".."Alimento 8" sort in case order
    EXPECT_EQ(row["gtin"], "800" + std::to_string(i + 1));
    EXPECT_EQ(row["quantity_in"], cases[i].in) << cases[i].type;
    EXPECT_EQ(row["quantity_out"], cases[i].out) << cases[i].type;
    EXPECT_EQ(row["quantity_available"], cases[i].available) << cases[i].type;
  }
}

TEST_F(LotsStockTest, StockOfALotWithoutMovementsIsRealZero) {
  int64_t lot = add_lot(add_food("111", "Farina"), "A1");
  EXPECT_EQ(stock(lot), 0.0);
  move(lot, "incoming", 10);
  move(lot, "sale", 4);
  EXPECT_EQ(stock(lot), 6.0);
  move(lot, "waste", 6);
  EXPECT_EQ(stock(lot), 0.0);

  // Whole quantities still come back as REAL, so the available-lot rows read them.
  auto c = conn();
  const std::string sql =
      "SELECT l.id AS lot_id, l.number AS lot_number, NULLIF(l.expiration_date, '') AS "
      "expiration_date, " +
      inv::lot_stock_of("l.id") +
      " AS quantity_available, l.unit_of_measure_id, u.symbol AS um_symbol FROM lots l "
      "LEFT JOIN units_of_measure u ON u.id = l.unit_of_measure_id";
  auto rows = c->query(sql, inv::decode_available_lot);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].lot_number, "A1");
  EXPECT_EQ((*rows)[0].quantity_available, 0.0);
  EXPECT_EQ((*rows)[0].expiration_date, std::nullopt);
  EXPECT_EQ((*rows)[0].um_symbol, "kg");
  // A whole number where the stock must be REAL fails the whole read.
  auto bad = c->query(
      "SELECT 1 AS lot_id, 'x' AS lot_number, NULL AS expiration_date, 4 AS quantity_available, "
      "1 AS unit_of_measure_id, NULL AS um_symbol",
      inv::decode_available_lot);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("mismatched types"), std::string::npos);
}

TEST_F(LotsStockTest, StockInsideATransactionSeesItsOwnMovements) {
  int64_t lot = add_lot(add_food("111", "Farina"), "A1");
  move(lot, "incoming", 10);
  {
    auto tx = db.state->pool->begin_immediate();
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(inv::create_recall_waste_movement(tx->conn(), lot, 10, 1, 7, Acting{user}));
    auto s = inv::get_lot_availability(tx->conn(), lot);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, 0.0);
  }  // rolled back
  EXPECT_EQ(stock(lot), 10.0);
}

TEST_F(LotsStockTest, MovementWritersAndDeleters) {
  int64_t a = add_lot(add_food("111", "Farina"), "A1");
  int64_t b = add_lot(add_food("222", "Zucchero"), "B1");
  auto c = conn();
  ASSERT_TRUE(inv::create_sale_movement(*c, a, 2, std::nullopt, 5, Acting{user}));
  ASSERT_TRUE(inv::create_sale_movement(*c, b, 1.5, 1, 5, Acting{user}));
  ASSERT_TRUE(inv::create_recall_waste_movement(*c, a, 3, 1, 5, Acting{user}));
  EXPECT_EQ(text("SELECT COALESCE(unit_of_measure_id, 'NULL') FROM inventory_movements WHERE lot_id = ? AND "
                 "movement_type = 'sale'",
                 a),
            "NULL");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_date = updated_at AND created_by = ? "
                   "AND updated_by = ?",
                   user, user),
            3);
  EXPECT_EQ(text("SELECT notes FROM inventory_movements WHERE movement_type = 'waste'"),
            "Quantità rimossa per richiamo (ritiro)");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'sale' AND notes IS NULL"), 2);

  // A sale's movements go, of every lot; the waste with the same origin stays.
  ASSERT_TRUE(inv::delete_sale_movements(*c, 5));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements"), 1);
  ASSERT_TRUE(inv::delete_movement(*c, a, "waste", 6));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements"), 1);
  ASSERT_TRUE(inv::delete_movement(*c, a, "waste", 5));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements"), 0);

  // Incoming movements of one delivery go; those of another delivery stay and are counted.
  move(a, "incoming", 4, 10);
  move(a, "incoming", 6, 11);
  move(a, "production_input", 1, 10);
  EXPECT_EQ(*inv::count_incoming_movements(*c, a), 2);
  ASSERT_TRUE(inv::delete_incoming_movement(*c, a, 10));
  EXPECT_EQ(*inv::count_incoming_movements(*c, a), 1);
  EXPECT_EQ(*inv::count_incoming_movements(*c, b), 0);
  EXPECT_EQ(stock(a), 5.0);
}

TEST_F(LotsStockTest, LotRepositoryOperations) {
  int64_t food = add_food("111", "Farina");
  int64_t lot = add_lot(food, "A1");
  auto c = conn();
  EXPECT_EQ(*lots::count_lot_production_uses(*c, lot), 0);
  EXPECT_EQ(*lots::count_lot_storage(*c, lot), 0);
  exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date, end_date) VALUES (?, 1, 2, 'a', 'b')",
       lot);
  exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, 1, 2, 'b')", lot);
  EXPECT_EQ(*lots::count_lot_storage(*c, lot), 2);

  exec(
      "INSERT INTO delivery_documents (document_number, document_date, sender_id, received_date) "
      "VALUES ('1', '2026-01-01', 2, '2026-01-01')");
  EXPECT_EQ(*lots::get_lot_ids_by_delivery_document(*c, 1), std::vector<int64_t>{});
  exec(
      "INSERT INTO delivery_document_items (delivery_document_id, lot_id, quantity, unit_of_measure_id) "
      "VALUES (1, NULL, 1, 1), (1, ?, 1, 1), (1, ?, 2, 1)",
      lot, lot);
  EXPECT_EQ(*lots::get_lot_ids_by_delivery_document(*c, 1), (std::vector<int64_t>{lot, lot}));

  // Statuses by code; an unknown code is absent, not a failure.
  auto recalled = lots::get_lot_status_id_by_code(*c, "recalled");
  ASSERT_TRUE(recalled && *recalled);
  EXPECT_EQ(*lots::get_lot_status_id_by_code(*c, "nope"), std::nullopt);
  ASSERT_TRUE(lots::update_lot_status(*c, lot, **recalled));
  ASSERT_TRUE(lots::update_lot_status(*c, 999, **recalled));
  ASSERT_TRUE(lots::create_lot_status_history(*c, lot, 1, **recalled, Acting{user}, std::nullopt));
  EXPECT_EQ(scalar("SELECT status_id FROM lots WHERE id = ?", lot), **recalled);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE lot_id = ? AND old_status = 1 AND new_status = ? "
                   "AND changed_by = ? AND reason IS NULL",
                   lot, **recalled, user),
            1);

  ASSERT_TRUE(lots::delete_lot(*c, 999));
  int64_t bare = add_lot(food, "B2");
  ASSERT_TRUE(lots::delete_lot(*c, bare));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE id = ?", bare), 0);
}

// The status lookup of a transaction runs on its connection: it needs no free pooled connection.
TEST_F(LotsStockTest, StatusLookupInATransactionNeedsNoSecondConnection) {
  auto& pool = *db.state->pool;
  auto tx = pool.begin_immediate();
  ASSERT_TRUE(tx.has_value());
  std::vector<db::PooledConnection> held;
  for (;;) {
    if (pool.open_connections() >= 5) break;
    auto c = pool.acquire();
    ASSERT_TRUE(c.has_value());
    held.push_back(std::move(*c));
  }
  auto id = lots::get_lot_status_id_by_code(tx->conn(), "active");
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(id->has_value());
}

TEST_F(LotsStockTest, GetLotById) {
  int64_t lot = add_lot(add_food("111", "Farina"), "A1");
  exec("UPDATE lots SET temp_detected = 3.5 WHERE id = ?", lot);
  Json got = ok("get_lot_by_id", {{"storageId", lot}});
  std::vector<std::string> keys;
  for (auto it = got.begin(); it != got.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "lot_uuid", "supplier_id", "number", "food_id", "lot_type",
                                            "production_date", "expiration_date", "unit_of_measure_id", "temp_detected",
                                            "temp_expected_min", "temp_expected_max", "notes", "status_id",
                                            "created_at", "created_by"}));
  EXPECT_EQ(got["number"], "A1");
  EXPECT_EQ(got["expiration_date"], "");
  EXPECT_EQ(got["temp_detected"], 3.5);
  EXPECT_TRUE(got["production_date"].is_null());
  EXPECT_TRUE(got["temp_expected_min"].is_null());
  EXPECT_TRUE(got["notes"].is_null());
  EXPECT_EQ(got["created_by"], user);

  EXPECT_EQ(err("get_lot_by_id", {{"storageId", 999}}), Json(kReadError));
  EXPECT_TRUE(logged("Failed to load get_lot_by_id: "));
  EXPECT_TRUE(logged("Errore database: "));
  EXPECT_EQ(err("get_lot_by_id"), Json("command get_lot_by_id missing required key storageId"));
}

// The balance rows follow every kind of write to movements, placements and lots, whoever makes
// it: after each write of the table, every column of every lot equals the sum computed from its
// rows, and a lot keeps a row exactly while it has movements.
TEST_F(LotsStockTest, BalancesFollowEveryWrite) {
  const int64_t food = add_food("111", "Farina");
  const int64_t other_food = add_food("222", "Zucchero");
  const int64_t a = add_lot(food, "A1");
  const int64_t b = add_lot(food, "B1");
  const int64_t p = add_lot(food, "P1", "internal");
  auto balance = [&](int64_t lot, const std::string& column) {
    return text("SELECT CAST(" + column + " AS TEXT) FROM lot_balances WHERE lot_id = ?", lot);
  };
  struct Write {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Write> writes = {
      {"incoming", [&] { move(a, "incoming", 10.1, 7); }},
      {"second incoming", [&] { move(a, "incoming", 0.2, 8); }},
      {"sale", [&] { move(a, "sale", 0.3, 9); }},
      {"production input", [&] { move(a, "production_input", 1.7, 3); }},
      {"production output", [&] { move(p, "production_output", 5, 3); }},
      {"waste", [&] { move(a, "waste", 0.1, 4); }},
      {"return and adjustment",
       [&] {
         move(b, "return", 2, 5);
         move(b, "adjustment", 1, 5);
       }},
      {"unknown type", [&] { move(b, "other", 4, 5); }},
      {"placement",
       [&] {
         exec(
             "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) "
             "VALUES (?, 1, 3.3, 'x')",
             a);
       }},
      {"second placement",
       [&] {
         exec(
             "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) "
             "VALUES (?, 2, 1.1, 'x')",
             a);
       }},
      {"placement closed", [&] { exec("UPDATE lot_storage SET end_date = 'y' WHERE quantity = 3.3"); }},
      {"placement reopened", [&] { exec("UPDATE lot_storage SET end_date = NULL WHERE quantity = 3.3"); }},
      {"placement moved to another lot", [&] { exec("UPDATE lot_storage SET lot_id = ? WHERE quantity = 1.1", b); }},
      {"placement deleted", [&] { exec("DELETE FROM lot_storage WHERE quantity = 3.3"); }},
      {"incoming corrected in place",
       [&] { exec("UPDATE inventory_movements SET quantity = 9.9 WHERE origin_id = 7"); }},
      {"type changed", [&] { exec("UPDATE inventory_movements SET movement_type = 'waste' WHERE origin_id = 9"); }},
      {"movement moved to another lot",
       [&] { exec("UPDATE inventory_movements SET lot_id = ? WHERE origin_id = 4", b); }},
      {"sale movements deleted", [&] { exec("DELETE FROM inventory_movements WHERE origin_id = 9"); }},
      {"lot given another food", [&] { exec("UPDATE lots SET food_id = ? WHERE id = ?", other_food, b); }},
      {"every movement of a lot deleted", [&] { exec("DELETE FROM inventory_movements WHERE lot_id = ?", p); }},
      {"several movements in one statement",
       [&] {
         exec(
             "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, "
             "movement_date, origin_id, created_by) SELECT id, 'incoming', 0.7, 1, 'x', 11, ? FROM lots",
             user);
       }},
  };
  for (const auto& w : writes) {
    w.run();
    auto c = conn();
    EXPECT_EQ(lot_balance_mismatches(*c), 0) << "after: " << w.what;
  }
  // What the rows say now, in the formulas' own terms.
  EXPECT_EQ(balance(p, "stock"), "0.7");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_balances WHERE lot_id = ?", p), 1);
  EXPECT_EQ(balance(b, "food_id"), std::to_string(other_food));
  EXPECT_EQ(balance(b, "placed"), "1.1");
  EXPECT_EQ(balance(a, "placed"), std::nullopt);
  EXPECT_DOUBLE_EQ(stock(a), 9.9 + 0.2 - 1.7 + 0.7);
  // A lot whose last movement goes has no balance row; the lot itself can then go, and with its
  // movements gone first so does a lot with placements.
  exec("DELETE FROM inventory_movements WHERE lot_id = ?", p);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_balances WHERE lot_id = ?", p), 0);
  exec("DELETE FROM lots WHERE id = ?", p);
  auto c = conn();
  EXPECT_EQ(lot_balance_mismatches(*c), 0);
}

// A file whose balances an earlier version kept (no dashboard sums of their own, every movement
// adding the whole lot up again) has them dropped and made again at its start: the rows come out
// as the movements add up, and the next movement is added by the new triggers.
TEST_F(LotsStockTest, EarlierBalancesAreMadeAgainAtTheStart) {
  const int64_t food = add_food("111", "Farina");
  const int64_t a = add_lot(food, "A1");
  move(a, "incoming", 10.1);
  move(a, "sale", 0.3);
  move(a, "waste", 0.2);
  for (const char* drop :
       {"DROP TRIGGER lot_balances_movement_insert", "DROP TRIGGER lot_balances_movement_delete",
        "DROP TRIGGER lot_balances_movement_update", "DROP TABLE lot_balances", "DROP TABLE balance_holds"})
    exec(drop);
  exec(
      "CREATE TABLE lot_balances (lot_id INTEGER PRIMARY KEY, food_id INTEGER, lot_type TEXT, incoming REAL, "
      "stock REAL, warehouse_in REAL, warehouse_out REAL, warehouse_available REAL, dashboard_available REAL, "
      "placed REAL)");
  exec("INSERT INTO lot_balances VALUES (?, ?, 'incoming', 10.1, 9.6, 10.1, 0.5, 9.6, 9.6, NULL)", a, food);
  exec(
      "CREATE TRIGGER lot_balances_movement_insert AFTER INSERT ON inventory_movements BEGIN "
      "INSERT OR REPLACE INTO lot_balances SELECT m.lot_id, NULL, NULL, 0, 0, 0, 0, 0, 0, NULL "
      "FROM inventory_movements m WHERE m.lot_id = NEW.lot_id GROUP BY m.lot_id; END");

  ASSERT_TRUE(db::migrations::migrate(*db.state->pool).has_value());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_table_info('lot_balances') WHERE name IN ('dashboard_in', "
                   "'dashboard_out')"),
            2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'lot_balances_%'"), 8);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'balance_holds'"), 1);
  auto c = conn();
  EXPECT_EQ(lot_balance_mismatches(*c), 0);
  move(a, "sale", 1.7);
  EXPECT_EQ(lot_balance_mismatches(*c), 0);
  EXPECT_DOUBLE_EQ(stock(a), 10.1 - 0.3 - 0.2 - 1.7);
  // A second start finds them current and leaves them be.
  exec("UPDATE lot_balances SET placed = 42 WHERE lot_id = ?", a);
  ASSERT_TRUE(db::migrations::migrate(*db.state->pool).has_value());
  EXPECT_EQ(scalar("SELECT CAST(placed AS INTEGER) FROM lot_balances WHERE lot_id = ?", a), 42);
  exec("UPDATE lot_balances SET placed = NULL WHERE lot_id = ?", a);
}

// The warehouse situation read from the foods' kept sums (computed at a start) plus the lots after
// them equals the statement over every lot's balance to the last bit, whatever is written after
// the start: a new lot, a movement of a lot the sums hold, a lot deleted, given another food or
// made internal; and again after the next start.
TEST_F(LotsStockTest, WarehouseSituationFromKeptFoodSumsEqualsTheSums) {
  const int64_t flour = add_food("111", "Farina");
  const int64_t sugar = add_food("222", "Zucchero");
  // Quantities whose sum depends on the order they are added in.
  std::vector<int64_t> lots;
  for (int i = 0; i < 6; ++i) {
    const int64_t lot = add_lot(i % 2 ? sugar : flour, "A" + std::to_string(i));
    move(lot, "incoming", 0.1 * (i + 1) + 1e16 * (i == 2), 1);
    move(lot, "sale", 0.07 * (i + 1), 2);
    lots.push_back(lot);
  }
  auto expected = [&] {
    Json rows = Json::array();
    auto c = conn();
    auto r = c->query(
        "SELECT f.id, CAST(SUM(b.warehouse_in) AS REAL), CAST(SUM(b.warehouse_out) AS REAL), "
        "CAST(SUM(b.warehouse_available) AS REAL) FROM lot_balances b INDEXED BY idx_lot_balances_food "
        "CROSS JOIN foods f ON f.id = b.food_id JOIN companies p ON p.id = f.producer_id "
        "WHERE b.lot_type = 'incoming' GROUP BY b.food_id ORDER BY f.name",
        [](const db::Row& row) -> DbResult<Json> {
          return Json::array({row.int64(0), row.real(1), row.real(2), row.real(3)});
        });
    EXPECT_TRUE(r.has_value());
    if (r)
      for (auto& row : *r) rows.push_back(std::move(row));
    return rows;
  };
  auto answered = [&] {
    Json rows = Json::array();
    for (const auto& row : ok("get_warehouse_situation"))
      rows.push_back(Json::array({row["food_id"], row["quantity_in"], row["quantity_out"], row["quantity_available"]}));
    return rows;
  };
  auto start = [&] { ASSERT_TRUE(db::migrations::migrate(*db.state->pool).has_value()); };
  start();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM food_balances"), 2);
  struct Write {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Write> writes = {
      {"a new lot after the kept ones", [&] { move(add_lot(flour, "N1"), "incoming", 0.3, 3); }},
      {"a movement of a lot the sums hold", [&] { move(lots[0], "waste", 0.01, 4); }},
      {"the next start", start},
      {"a movement corrected in place",
       [&] { exec("UPDATE inventory_movements SET quantity = 0.11 WHERE lot_id = ? AND origin_id = 2", lots[1]); }},
      {"a placement (no sum of the view)",
       [&] {
         exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, 1, 0.2, 'x')",
              lots[3]);
       }},
      {"the next start", start},
      {"a lot given another food", [&] { exec("UPDATE lots SET food_id = ? WHERE id = ?", sugar, lots[2]); }},
      {"the next start", start},
      {"a lot made internal", [&] { exec("UPDATE lots SET lot_type = 'internal' WHERE id = ?", lots[4]); }},
      {"the next start", start},
      {"every movement of a lot deleted", [&] { exec("DELETE FROM inventory_movements WHERE lot_id = ?", lots[5]); }},
      // The newest lots are read in one walk for the foods whose sums reach near them and looked up
      // food by food for the others: here sugar's sums are walked and flour's, far behind, looked up.
      {"many lots of one food, then the next start",
       [&] {
         for (int i = 0; i < 120; ++i) move(add_lot(sugar, "S" + std::to_string(i)), "incoming", 0.01 * (i + 1), 5);
         start();
       }},
      {"a lot of each food after the kept ones",
       [&] {
         move(add_lot(flour, "N2"), "incoming", 0.7, 6);
         move(add_lot(sugar, "N3"), "incoming", 0.9, 7);
       }},
  };
  for (const auto& w : writes) {
    w.run();
    EXPECT_EQ(answered(), expected()) << "after: " << w.what;
    auto c = conn();
    EXPECT_EQ(food_balance_mismatches(*c), 0) << "after: " << w.what;
  }
  // The large quantity swallows the small ones added after it: the order of the sums shows.
  EXPECT_EQ(expected().size(), 2u);
}

TEST_F(LotsStockTest, WarehouseViews) {
  EXPECT_EQ(ok("get_warehouse_situation"), Json::array());
  // A received lot of 10 written off whole by a recall.
  int64_t flour = add_food("111", "Farina");
  int64_t a = add_lot(flour, "A1");
  move(a, "incoming", 10, 1, "2026-03-01 10:00:00");
  move(a, "waste", 10, 2, "2026-03-01 10:00:00");
  // Own production is not part of these views; nor a food whose producer is gone.
  move(add_lot(flour, "L20260301", "internal"), "production_output", 5);
  {
    // A row written with the keys off, on one connection.
    auto c = conn();
    ASSERT_TRUE(c->execute("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(
        c->execute("INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) "
                   "VALUES ('333', 'Orfano', 1, 1, 77)"));
    ASSERT_TRUE(c->execute("PRAGMA foreign_keys = ON"));
  }
  move(add_lot(scalar("SELECT id FROM foods WHERE gtin = '333'"), "O1"), "incoming", 4);

  Json s = ok("get_warehouse_situation");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0], (Json{{"food_id", flour},
                        {"gtin", "111"},
                        {"food_name", "Farina"},
                        {"producer_id", 1},
                        {"producer_name", "Produttore Uno"},
                        {"quantity_in", 10.0},
                        {"quantity_out", 10.0},
                        {"quantity_available", 0.0}}));
  std::vector<std::string> keys;
  for (auto it = s[0].begin(); it != s[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"food_id", "gtin", "food_name", "producer_id", "producer_name",
                                            "quantity_in", "quantity_out", "quantity_available"}));

  // Same second: the later-written movement first.
  Json d = ok("get_warehouse_detail", {{"gtin", "111"}});
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], (Json{{"lot_id", a},
                        {"lot_number", "A1"},
                        {"supplier_id", 2},
                        {"supplier_name", "Fornitore Due"},
                        {"movement_type", "waste"},
                        {"quantity", 10.0},
                        {"movement_date", "2026-03-01 10:00:00"}}));
  EXPECT_EQ(d[1]["movement_type"], "incoming");
  // A scanned code comes with blanks or a line end: it is the same barcode.
  EXPECT_EQ(ok("get_warehouse_detail", {{"gtin", " 111\n"}}), d);
  EXPECT_EQ(ok("get_warehouse_detail", {{"gtin", "999"}}), Json::array());
  EXPECT_EQ(err("get_warehouse_detail", {{"gtin", 111}}).get<std::string>().rfind("invalid args `gtin`", 0), 0u);

  exec("ALTER TABLE inventory_movements RENAME TO moved_away");
  exec("ALTER TABLE lot_balances RENAME TO balances_away");
  EXPECT_EQ(err("get_warehouse_situation"), Json(kReadError));
  EXPECT_TRUE(logged("Failed to load get_warehouse_situation: "));
  EXPECT_EQ(err("get_warehouse_detail", {{"gtin", "111"}}), Json(kReadError));
  EXPECT_TRUE(logged("Failed to load get_warehouse_detail: "));
}

}  // namespace
}  // namespace mirelva::test
