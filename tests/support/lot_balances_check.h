// The lot balances checked against the movements and placements they are kept from: every lot
// with movements has one balance row, no other lot has one, and each column equals, to the last
// bit, the sum of the lot's rows added in the order they were written. The lot links likewise against the batches'
// ingredients and the lots' components.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "db/database.h"
#include "db/placement_rows_sql.h"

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

// The kept rows of the by-unit placement view that differ from the view computed afresh over the
// placements, lots, foods, balances and movements (one row per open placement holding something:
// what it holds of the lot's stock after the lot's later open placements, the lot's allocation and
// what is left of its stock, everything that brought it in summed, the unit of its first entry),
// value for value; -1 without them.
inline constexpr const char* kPlacementRowMismatchesSql =
    "WITH held AS (SELECT p.id, p.lot_id, p.storage_unit_id, p.start_date, "
    "(SELECT SUM(x.quantity) FROM lot_storage x WHERE x.lot_id = p.lot_id AND x.end_date IS NULL) AS placed, "
    "CAST(MAX(0.0, MIN(p.quantity, ROUND(ROUND(COALESCE((SELECT b.stock FROM lot_balances b WHERE b.lot_id = "
    "p.lot_id), 0.0), 6) - COALESCE(SUM(p.quantity) OVER (PARTITION BY p.lot_id ORDER BY p.id DESC ROWS BETWEEN "
    "UNBOUNDED PRECEDING AND 1 PRECEDING), 0.0), 6))) AS REAL) AS held FROM lot_storage p WHERE p.end_date IS NULL), "
    "expected AS (SELECT h.storage_unit_id, l.expiration_date, f.name, l.number, h.id, l.id, l.food_id, "
    "l.supplier_id, f.gtin, (SELECT e.unit_of_measure_id FROM inventory_movements e WHERE e.lot_id = l.id AND "
    "e.movement_type IN ('incoming', 'production_output') ORDER BY e.id LIMIT 1), "
    "CAST(COALESCE((SELECT SUM(e.quantity) FROM inventory_movements e WHERE e.lot_id = l.id AND e.movement_type IN "
    "('incoming', 'production_output')), 0.0) AS REAL), "
    "CAST(MAX(0.0, MIN(ROUND(ROUND(COALESCE(lb.stock, 0.0), 6), 6), COALESCE(h.placed, 0.0))) AS REAL), "
    "CAST(MAX(0.0, ROUND(ROUND(COALESCE(lb.stock, 0.0), 6) - COALESCE(h.placed, 0.0), 6)) AS REAL), "
    "h.held, h.start_date FROM held h JOIN lots l ON l.id = h.lot_id JOIN foods f ON f.id = l.food_id "
    "LEFT JOIN lot_balances lb ON lb.lot_id = l.id WHERE h.held > 0), "
    "kept AS (SELECT storage_unit_id, expiration_date, food_name, lot_number, lot_storage_id, lot_id, food_id, "
    "supplier_id, gtin, unit_of_measure_id, received_quantity, allocated_quantity, quantity_to_allocate, "
    "stored_quantity, start_date FROM placement_rows) "
    "SELECT (SELECT COUNT(*) FROM (SELECT * FROM expected EXCEPT SELECT * FROM kept)) + "
    "(SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM expected))";

inline int64_t placement_row_mismatches(db::Connection& c) {
  return count_mismatches(c, {"placement_rows", "lot_storage", "lots", "foods", "lot_balances", "inventory_movements"},
                          kPlacementRowMismatchesSql);
}

// What takes the kept placement rows out of a file, with their triggers (a file from before them).
inline std::string placement_rows_drop() { return std::string(db::kDropPlacementRows); }

}  // namespace mirelva::test
