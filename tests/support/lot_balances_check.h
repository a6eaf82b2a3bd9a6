// The lot balances checked against the movements and placements they are kept from: every lot
// with movements has one balance row, no other lot has one, and each column equals, to the last
// bit, the sum of the lot's rows added in the order they were written. The lot links likewise against the batches'
// ingredients and the lots' components.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "db/database.h"

namespace mirelva::test {

// How many rows `sql` counts as wrong; -1 when one of `tables` is missing (a test that broke them
// on purpose) or the count cannot be read.
inline int64_t count_mismatches(db::Connection& c, std::initializer_list<const char*> tables, const char* sql) {
  std::string names;
  for (const char* t : tables) names += std::string(names.empty() ? "'" : ", '") + t + "'";
  auto found = c.query_optional("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN (" + names + ")",
                                [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
  if (!found || !*found || **found != static_cast<int64_t>(tables.size())) return -1;
  auto n = c.query_optional(sql, [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
  if (!n || !*n) return -1;
  return **n;
}

inline constexpr const char* kLotBalanceMismatchesSql =
    "WITH running AS (SELECT m.lot_id, l.food_id, l.lot_type, "
    "SUM(CASE WHEN m.movement_type = 'incoming' THEN m.quantity ELSE 0 END) OVER w AS incoming, "
    "CAST(COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming', 'production_output', 'return', 'adjustment') "
    "THEN m.quantity WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN -m.quantity ELSE 0 END) "
    "OVER w, 0.0) AS REAL) AS stock, "
    "SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') THEN m.quantity ELSE 0.00 END) OVER w "
    "AS w_in, "
    "SUM(CASE WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN m.quantity ELSE 0.00 END) OVER w "
    "AS w_out, "
    "SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') THEN m.quantity ELSE -m.quantity END) "
    "OVER w AS w_avail, "
    "SUM(CASE WHEN m.movement_type IN ('incoming','production_output') THEN m.quantity ELSE 0 END) OVER w - "
    "SUM(CASE WHEN m.movement_type IN ('sale','waste','production_input','return') THEN m.quantity ELSE 0 END) "
    "OVER w AS d_avail, "
    "ROW_NUMBER() OVER w AS k, COUNT(*) OVER (PARTITION BY m.lot_id) AS n "
    "FROM inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id "
    "WINDOW w AS (PARTITION BY m.lot_id ORDER BY m.id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)), "
    "expected AS (SELECT r.*, (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = r.lot_id AND "
    "ls.end_date IS NULL) AS placed FROM running r WHERE r.k = r.n) "
    "SELECT COUNT(*) FROM expected e FULL JOIN lot_balances b ON b.lot_id = e.lot_id "
    "WHERE e.lot_id IS NULL OR b.lot_id IS NULL OR b.food_id IS NOT e.food_id OR b.lot_type IS NOT e.lot_type "
    "OR b.incoming IS NOT e.incoming OR b.stock IS NOT e.stock OR b.warehouse_in IS NOT e.w_in "
    "OR b.warehouse_out IS NOT e.w_out OR b.warehouse_available IS NOT e.w_avail "
    "OR b.dashboard_available IS NOT e.d_avail OR b.placed IS NOT e.placed";

// The lots whose balances disagree with their rows; -1 when the database has no balances or no
// movements table (a test that broke them on purpose).
inline int64_t lot_balance_mismatches(db::Connection& c) {
  return count_mismatches(c, {"lot_balances", "inventory_movements", "lot_storage", "lots"}, kLotBalanceMismatchesSql);
}

// The foods' kept sums that differ from the sums of their received lots up to the lot they were
// kept through, added in lot order; -1 without them.
inline constexpr const char* kFoodBalanceMismatchesSql =
    "SELECT COUNT(*) FROM food_balances fb WHERE NOT EXISTS (SELECT 1 FROM ("
    "SELECT COUNT(*) AS lots, SUM(b.warehouse_in) AS w_in, SUM(b.warehouse_out) AS w_out, "
    "SUM(b.warehouse_available) AS w_avail FROM lot_balances b INDEXED BY idx_lot_balances_food "
    "WHERE b.lot_type = 'incoming' AND b.food_id = fb.food_id AND b.lot_id <= fb.through_lot_id) e "
    "WHERE e.lots = fb.lots AND e.w_in IS fb.warehouse_in AND e.w_out IS fb.warehouse_out "
    "AND e.w_avail IS fb.warehouse_available)";

inline int64_t food_balance_mismatches(db::Connection& c) {
  return count_mismatches(c, {"food_balances", "lot_balances"}, kFoodBalanceMismatchesSql);
}

// The kept sums of the lots in stock that differ from the lots in stock up to the lot they were kept
// through, added in lot order: all of them (scope 0) and those of one food category (scope 1); -1
// without them.
inline constexpr const char* kStockSumMismatchesSql =
    "SELECT COUNT(*) FROM stock_sums s WHERE NOT EXISTS (SELECT 1 FROM ("
    "SELECT COUNT(*) AS lots, COALESCE(SUM(b.dashboard_available), 0.0) AS quantity "
    "FROM lot_balances b INDEXED BY idx_lot_balances_in_stock "
    "LEFT JOIN foods f ON f.id = b.food_id LEFT JOIN food_categories fc ON fc.id = f.category_id "
    "WHERE b.dashboard_available > 0 AND ROUND(b.dashboard_available, 6) > 0 AND b.lot_id <= s.through_lot_id "
    "AND (s.scope = 0 OR (f.id IS NOT NULL AND fc.id IS s.category_id))) e "
    "WHERE e.lots = s.lots AND e.quantity IS s.quantity) OR s.scope NOT IN (0, 1) "
    "OR (s.scope = 0 AND s.category_id IS NOT NULL)";

inline int64_t stock_sum_mismatches(db::Connection& c) {
  return count_mismatches(c, {"stock_sums", "lot_balances", "foods", "food_categories"}, kStockSumMismatchesSql);
}

// The lot links whose count differs from the ingredient and component rows that record them (a pair
// kept without any, or missing while some record it); -1 when the database has no links or no
// tables they are kept from (a test that broke them on purpose).
inline constexpr const char* kLotLinkMismatchesSql =
    "WITH expected AS (SELECT source, target, COUNT(*) AS links FROM ("
    "SELECT pbi.source_lot_id AS source, pb.output_lot_id AS target FROM production_batch_ingredients pbi "
    "JOIN production_batches pb ON pb.id = pbi.production_batch_id "
    "UNION ALL SELECT component_lot_id, parent_lot_id FROM lot_components) GROUP BY source, target) "
    "SELECT COUNT(*) FROM expected e FULL JOIN lot_links k ON k.source_lot_id = e.source AND k.target_lot_id = "
    "e.target "
    "WHERE e.source IS NULL OR k.source_lot_id IS NULL OR k.links IS NOT e.links";

inline int64_t lot_link_mismatches(db::Connection& c) {
  return count_mismatches(c, {"lot_links", "production_batches", "production_batch_ingredients", "lot_components"},
                          kLotLinkMismatchesSql);
}

}  // namespace mirelva::test
