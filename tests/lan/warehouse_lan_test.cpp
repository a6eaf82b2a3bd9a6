// The warehouse routes of the LAN API over real HTTPS on loopback: a happy path and the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Checks the stock summary and the list of movements behind it against rows written directly with
// SQL. The first test reads the warehouse empty, then seeds one lot with a movement in and one out
// and compares both routes with it. The second covers bad query strings and then a failing
// database, which has to come last because it takes away the tables that the routes read.
struct WarehouseLanTest : TokenLanTest {
  WarehouseLanTest() : TokenLanTest("warehouse-token") {}
};

TEST_F(WarehouseLanTest, SituationAndDetail) {
  // Read before anything is seeded: no stock must give an empty array, not null.
  auto empty = get("/api/warehouse");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(json::parse(empty.body), json::array());

  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Produttore Uno')");
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) "
      "VALUES ('8001 2', 'Farina', 1, 1, 1)");
  exec(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
      "VALUES ('u', 1, 'A1', 1, 'incoming', 1, " +
      std::to_string(uid) + ")");
  // Both quantities are positive and the movement type decides the direction: 10 in and 2.5 out
  // leave 7.5 available. The dates differ by a day, so the order of the detail rows is fixed.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) VALUES "
      "(1, 'incoming', 10, '2026-03-01 10:00:00', 1), (1, 'sale', 2.5, '2026-03-02 10:00:00', 1)");

  auto s = get("/api/warehouse");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.header("content-type"), "application/json");
  EXPECT_EQ(s.body,
            R"([{"food_id":1,"gtin":"8001 2","food_name":"Farina","producer_id":1,"producer_name":"Produttore Uno",)"
            R"("quantity_in":10.0,"quantity_out":2.5,"quantity_available":7.5}])");

  // The stored code holds a space, sent as %20, so the row is found only if the query value is
  // decoded.
  auto d = get("/api/warehouse/detail?gtin=8001%202");
  ASSERT_EQ(d.status, 200) << d.body;
  json rows = json::parse(d.body);
  ASSERT_EQ(rows.size(), 2u);
  // The newest movement comes first: the sale of 2 March, then the arrival of 1 March.
  EXPECT_EQ(rows[0]["movement_type"], "sale");
  EXPECT_EQ(rows[0]["supplier_name"], "Produttore Uno");
  EXPECT_EQ(rows[1]["quantity"], 10.0);
  EXPECT_EQ(get("/api/warehouse/detail?gtin=nothing").body, "[]");
}

TEST_F(WarehouseLanTest, Refusals) {
  // The token first: without one the missing key is not looked at.
  expect_token_first({{"GET", "/api/warehouse", ""}, {"GET", "/api/warehouse/detail", ""}},
                     TokenRefusals{.type = std::nullopt});
  auto missing = get("/api/warehouse/detail");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `gtin`");
  EXPECT_EQ(missing.header("content-type"), kText);
  auto twice = get("/api/warehouse/detail?gtin=1&gtin=2");
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body.rfind("Failed to deserialize query string: ", 0), 0u) << twice.body;

  // With both tables renamed the queries fail inside SQLite, and the exact body expected below
  // lets no detail of that error reach the client.
  exec("ALTER TABLE inventory_movements RENAME TO moved_away");
  exec("ALTER TABLE lot_balances RENAME TO balances_away");
  for (std::string target : {"/api/warehouse", "/api/warehouse/detail?gtin=1"}) {
    auto failed = get(target);
    EXPECT_EQ(failed.status, 500) << target;
    EXPECT_EQ(failed.body, "Database error");
  }
}

}  // namespace
