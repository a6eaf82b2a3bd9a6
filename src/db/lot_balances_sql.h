// The lot balances: their table, indexes and triggers, the statement that fills them from the
// movements and placements, and the one that removes them all (for a writer of many rows that
// fills them once at the end instead of row by row).
#pragma once

#include <string_view>

namespace mirelva::db {

// The fill of the balances from the movements, one text for the triggers and the statements below;
// `lot_filter` narrows the movements read ("" for all).
#define MIRELVA_FILL_LOT_BALANCES(lot_filter)                                                                   \
  "INSERT INTO lot_balances (lot_id, food_id, lot_type, incoming, stock, warehouse_in, warehouse_ou"            \
  "t, warehouse_available, dashboard_available, placed, dashboard_in, dashboard_out) SELECT s.lot_i"            \
  "d, s.food_id, s.lot_type, s.incoming, CAST(COALESCE(s.stock, 0.0) AS REAL), s.warehouse_in, s.wa"            \
  "rehouse_out, s.warehouse_available, s.dashboard_in - s.dashboard_out, (SELECT SUM(ls.quantity) F"            \
  "ROM lot_storage ls WHERE ls.lot_id = s.lot_id AND ls.end_date IS NULL), s.dashboard_in, s.dashbo"            \
  "ard_out FROM (SELECT m.lot_id, l.food_id, l.lot_type, SUM(CASE m.movement_type WHEN 'incoming' T"            \
  "HEN m.quantity ELSE 0 END) OVER w AS incoming, SUM(CASE m.movement_type WHEN 'incoming' THEN m.q"            \
  "uantity WHEN 'production_output' THEN m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment'"            \
  " THEN m.quantity WHEN 'sale' THEN -m.quantity WHEN 'production_input' THEN -m.quantity WHEN 'was"            \
  "te' THEN -m.quantity ELSE 0 END) OVER w AS stock, SUM(CASE m.movement_type WHEN 'incoming' THEN "            \
  "m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment' THEN m.quantity ELSE 0.00 END) OVER w"            \
  " AS warehouse_in, SUM(CASE m.movement_type WHEN 'sale' THEN m.quantity WHEN 'production_input' T"            \
  "HEN m.quantity WHEN 'waste' THEN m.quantity ELSE 0.00 END) OVER w AS warehouse_out, SUM(CASE m.m"            \
  "ovement_type WHEN 'incoming' THEN m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment' THE"            \
  "N m.quantity ELSE -m.quantity END) OVER w AS warehouse_available, SUM(CASE m.movement_type WHEN "            \
  "'incoming' THEN m.quantity WHEN 'production_output' THEN m.quantity ELSE 0 END) OVER w AS dashbo"            \
  "ard_in, SUM(CASE m.movement_type WHEN 'sale' THEN m.quantity WHEN 'waste' THEN m.quantity WHEN '"            \
  "production_input' THEN m.quantity WHEN 'return' THEN m.quantity ELSE 0 END) OVER w AS dashboard_"            \
  "out, LEAD(m.id) OVER w AS next_id FROM inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id" lot_filter \
  " WINDOW w AS (PARTITION BY m.lot_id ORDER BY m.id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT R"            \
  "OW)) s WHERE s.next_id IS NULL"

// The balances of lots kept beside the movements, with the triggers that keep them (04_lots.sql
// holds the same statements for new databases and says how they are kept). A database from before
// them gets them at its next start, filled from its movements once (db/migrations.cpp); so does one
// whose balances an earlier version kept by adding the whole lot up again for every movement (they
// are dropped first). This is not a schema version, and the files that have them skip it.
inline constexpr std::string_view kLotBalances =
    "CREATE TABLE IF NOT EXISTS lot_balances (\n"
    "    lot_id               INTEGER PRIMARY KEY,\n"
    "    food_id              INTEGER,\n"
    "    lot_type             TEXT,\n"
    "    incoming             REAL,\n"
    "    stock                REAL,\n"
    "    warehouse_in         REAL,\n"
    "    warehouse_out        REAL,\n"
    "    warehouse_available  REAL,\n"
    "    dashboard_available  REAL,\n"
    "    placed               REAL,\n"
    "    dashboard_in         REAL,\n"
    "    dashboard_out        REAL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_lot_balances_food ON lot_balances(lot_type, food_id, lot_id, warehouse_in, "
    "warehouse_out, warehouse_available);\n"
    "CREATE INDEX IF NOT EXISTS idx_lot_balances_awaiting ON lot_balances(lot_id) WHERE lot_type = 'incoming' AND "
    "incoming > 0 AND stock > 0 AND ROUND(stock - COALESCE(placed, 0.0), 6) > 0;\n"
    "CREATE INDEX IF NOT EXISTS idx_lot_balances_in_stock ON lot_balances(lot_id, food_id, dashboard_available) WHERE "
    "dashboard_available > 0;\n"
    "CREATE TABLE IF NOT EXISTS balance_holds (\n"
    "    lot_id  INTEGER PRIMARY KEY\n"
    ");\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_movement_insert AFTER INSERT ON inventory_movements BEGIN\n"
    "    UPDATE lot_balances SET incoming = incoming + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity ELSE "
    "0 END), stock = stock + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN "
    "NEW.quantity WHEN 'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity WHEN 'sale' THEN -NEW.quantity "
    "WHEN 'production_input' THEN -NEW.quantity WHEN 'waste' THEN -NEW.quantity ELSE 0 END), warehouse_in = "
    "warehouse_in + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN "
    "'adjustment' THEN NEW.quantity ELSE 0.00 END), warehouse_out = warehouse_out + (CASE NEW.movement_type WHEN "
    "'sale' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity ELSE 0.00 END), "
    "warehouse_available = warehouse_available + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN "
    "'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity ELSE -NEW.quantity END), dashboard_in = "
    "dashboard_in + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN "
    "NEW.quantity ELSE 0 END), dashboard_out = dashboard_out + (CASE NEW.movement_type WHEN 'sale' THEN NEW.quantity "
    "WHEN 'waste' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'return' THEN NEW.quantity ELSE 0 "
    "END), dashboard_available = (dashboard_in + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN "
    "'production_output' THEN NEW.quantity ELSE 0 END)) - (dashboard_out + (CASE NEW.movement_type WHEN 'sale' THEN "
    "NEW.quantity WHEN 'waste' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'return' THEN "
    "NEW.quantity ELSE 0 END)) WHERE lot_id = NEW.lot_id;\n"
    "    INSERT INTO lot_balances (lot_id, food_id, lot_type, incoming, stock, warehouse_in, warehouse_out, "
    "warehouse_available, dashboard_available, placed, dashboard_in, dashboard_out) SELECT NEW.lot_id, l.food_id, "
    "l.lot_type, CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity ELSE 0 END, CAST(CASE NEW.movement_type WHEN "
    "'incoming' THEN NEW.quantity WHEN 'production_output' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN "
    "'adjustment' THEN NEW.quantity WHEN 'sale' THEN -NEW.quantity WHEN 'production_input' THEN -NEW.quantity WHEN "
    "'waste' THEN -NEW.quantity ELSE 0 END AS REAL), CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN "
    "'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity ELSE 0.00 END, CASE NEW.movement_type WHEN 'sale' "
    "THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity ELSE 0.00 END, CASE "
    "NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN 'adjustment' THEN "
    "NEW.quantity ELSE -NEW.quantity END, (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN "
    "'production_output' THEN NEW.quantity ELSE 0 END) - (CASE NEW.movement_type WHEN 'sale' THEN NEW.quantity WHEN "
    "'waste' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'return' THEN NEW.quantity ELSE 0 END), "
    "(SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = NEW.lot_id AND ls.end_date IS NULL), CASE "
    "NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN NEW.quantity ELSE 0 END, CASE "
    "NEW.movement_type WHEN 'sale' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity WHEN 'production_input' THEN "
    "NEW.quantity WHEN 'return' THEN NEW.quantity ELSE 0 END FROM (SELECT 1) LEFT JOIN lots l ON l.id = NEW.lot_id "
    "WHERE NOT EXISTS (SELECT 1 FROM lot_balances b WHERE b.lot_id = NEW.lot_id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_movement_delete AFTER DELETE ON inventory_movements WHEN NOT EXISTS "
    "(SELECT 1 FROM balance_holds h WHERE h.lot_id = OLD.lot_id) BEGIN\n"
    "    DELETE FROM lot_balances WHERE lot_id = OLD.lot_id;\n"
    "    " MIRELVA_FILL_LOT_BALANCES(" WHERE m.lot_id = OLD.lot_id") ";\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_movement_update AFTER UPDATE OF lot_id, movement_type, quantity ON "
    "inventory_movements WHEN NOT EXISTS (SELECT 1 FROM balance_holds h WHERE h.lot_id IN (OLD.lot_id, NEW.lot_id)) "
    "BEGIN\n"
    "    DELETE FROM lot_balances WHERE lot_id IN (OLD.lot_id, NEW.lot_id);\n"
    "    " MIRELVA_FILL_LOT_BALANCES(" WHERE m.lot_id IN (OLD.lot_id, NEW.lot_id)") ";\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_placement_insert AFTER INSERT ON lot_storage BEGIN\n"
    "    UPDATE lot_balances SET placed = COALESCE(placed + NEW.quantity, NEW.quantity) WHERE lot_id = NEW.lot_id AND "
    "NEW.end_date IS NULL;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_placement_delete AFTER DELETE ON lot_storage BEGIN\n"
    "    UPDATE lot_balances SET placed = (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = OLD.lot_id "
    "AND ls.end_date IS NULL) WHERE lot_id = OLD.lot_id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_placement_update AFTER UPDATE OF lot_id, quantity, end_date ON "
    "lot_storage BEGIN\n"
    "    UPDATE lot_balances SET placed = (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = "
    "lot_balances.lot_id AND ls.end_date IS NULL) WHERE lot_id IN (OLD.lot_id, NEW.lot_id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_lot_update AFTER UPDATE OF food_id, lot_type ON lots BEGIN\n"
    "    UPDATE lot_balances SET food_id = NEW.food_id, lot_type = NEW.lot_type WHERE lot_id = NEW.id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_lot_delete AFTER DELETE ON lots BEGIN\n"
    "    DELETE FROM lot_balances WHERE lot_id = OLD.id;\n"
    "END;\n";

// Every lot's balances from its movements: each column's running sum over the lot's movements in
// the order they were written (by id), the last of each lot kept; the very sums the triggers add up.
inline constexpr std::string_view kFillLotBalances = MIRELVA_FILL_LOT_BALANCES("");

// The balances of the lot bound to ?1 the same way; its row is deleted first (kDeleteLotBalance).
// A writer that held lots in balance_holds while it deleted their movements runs both for each of
// them, once.
inline constexpr std::string_view kDeleteLotBalance = "DELETE FROM lot_balances WHERE lot_id = ?1";
inline constexpr std::string_view kFillLotBalance = MIRELVA_FILL_LOT_BALANCES(" WHERE m.lot_id = ?1");

#undef MIRELVA_FILL_LOT_BALANCES

// A file whose balances are kept by a re-sum of the whole lot (without the dashboard's two sums)
// has its balances dropped at the start and made again (db/migrations.cpp).
inline constexpr std::string_view kLotBalancesCurrent =
    "SELECT COUNT(*) FROM pragma_table_info('lot_balances') WHERE name = 'dashboard_out'";

// The foods' sums (food_balances_sql.h) and the sums of the lots in stock (stock_sums_sql.h) go with
// the balances; the next start creates them again.
inline constexpr std::string_view kDropLotBalances =
    "DROP TRIGGER IF EXISTS lot_balances_movement_insert; DROP TRIGGER IF EXISTS lot_balances_movement_delete; "
    "DROP TRIGGER IF EXISTS lot_balances_movement_update; DROP TRIGGER IF EXISTS lot_balances_placement_insert; "
    "DROP TRIGGER IF EXISTS lot_balances_placement_delete; DROP TRIGGER IF EXISTS lot_balances_placement_update; "
    "DROP TRIGGER IF EXISTS lot_balances_lot_update; DROP TRIGGER IF EXISTS lot_balances_lot_delete; "
    "DROP TABLE IF EXISTS lot_balances; DROP TABLE IF EXISTS balance_holds; DROP TABLE IF EXISTS food_balances; "
    "DROP TRIGGER IF EXISTS stock_sums_food_update; DROP TRIGGER IF EXISTS stock_sums_food_delete; "
    "DROP TRIGGER IF EXISTS stock_sums_category_update; DROP TRIGGER IF EXISTS stock_sums_category_delete; "
    "DROP TABLE IF EXISTS stock_sums;";

}  // namespace mirelva::db
