// The lot balances checked against the movements and placements they are kept from: every lot
// with movements has one balance row, no other lot has one, and each column equals, to the last
// bit, the sum computed from the lot's rows now; and each food's kept sums against its received
// lots' balances.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"

namespace mirelva::test {

inline constexpr const char* kLotBalanceMismatchesSql =
    "WITH expected AS (SELECT m.lot_id, l.food_id, l.lot_type, "
    "SUM(CASE WHEN m.movement_type = 'incoming' THEN m.quantity ELSE 0 END) AS incoming, "
    "CAST(COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming', 'production_output', 'return', 'adjustment') "
    "THEN m.quantity WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN -m.quantity ELSE 0 END), "
    "0.0) AS REAL) AS stock, "
    "SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') THEN m.quantity ELSE 0.00 END) AS w_in, "
    "SUM(CASE WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN m.quantity ELSE 0.00 END) AS w_out, "
    "SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') THEN m.quantity ELSE -m.quantity END) "
    "AS w_avail, "
    "SUM(CASE WHEN m.movement_type IN ('incoming','production_output') THEN m.quantity ELSE 0 END) - "
    "SUM(CASE WHEN m.movement_type IN ('sale','waste','production_input','return') THEN m.quantity ELSE 0 END) "
    "AS d_avail, "
    "(SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = m.lot_id AND ls.end_date IS NULL) AS placed "
    "FROM inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id GROUP BY m.lot_id) "
    "SELECT COUNT(*) FROM expected e FULL JOIN lot_balances b ON b.lot_id = e.lot_id "
    "WHERE e.lot_id IS NULL OR b.lot_id IS NULL OR b.food_id IS NOT e.food_id OR b.lot_type IS NOT e.lot_type "
    "OR b.incoming IS NOT e.incoming OR b.stock IS NOT e.stock OR b.warehouse_in IS NOT e.w_in "
    "OR b.warehouse_out IS NOT e.w_out OR b.warehouse_available IS NOT e.w_avail "
    "OR b.dashboard_available IS NOT e.d_avail OR b.placed IS NOT e.placed";

// The foods whose kept sums differ from their received lots' balances added up in lot order (the
// warehouse situation's sums), or that have a row without such lots or lack one.
inline constexpr const char* kFoodBalanceMismatchesSql =
    "WITH expected AS (SELECT food_id, SUM(warehouse_in) AS w_in, SUM(warehouse_out) AS w_out, "
    "SUM(warehouse_available) AS w_avail FROM lot_balances INDEXED BY idx_lot_balances_food "
    "WHERE lot_type = 'incoming' AND food_id IS NOT NULL GROUP BY food_id) "
    "SELECT COUNT(*) FROM expected e FULL JOIN food_balances b ON b.food_id = e.food_id "
    "WHERE e.food_id IS NULL OR b.food_id IS NULL OR b.warehouse_in IS NOT e.w_in "
    "OR b.warehouse_out IS NOT e.w_out OR b.warehouse_available IS NOT e.w_avail";

// The lots whose balances disagree with their rows and the foods whose sums disagree with their
// lots' balances; -1 when the database has no balances or no movements table (a test that broke
// them on purpose).
inline int64_t lot_balance_mismatches(db::Connection& c) {
  auto tables = c.query_optional(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('lot_balances', "
      "'inventory_movements', 'lot_storage', 'lots', 'food_balances')",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
  if (!tables || !*tables || **tables != 5) return -1;
  int64_t total = 0;
  for (const char* sql : {kLotBalanceMismatchesSql, kFoodBalanceMismatchesSql}) {
    auto n = c.query_optional(sql, [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
    if (!n || !*n) return -1;
    total += **n;
  }
  return total;
}

}  // namespace mirelva::test
