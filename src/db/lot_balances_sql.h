// The lot balances: their table, indexes and triggers, the statement that fills them from the
// movements and placements, and the one that removes them all (for a writer of many rows that
// fills them once at the end instead of row by row).
#pragma once

#include <string_view>

namespace mirelva::db {

// The balances of lots kept beside the movements, with the triggers that keep them (04_lots.sql
// holds the same statements for new databases). A database from before them gets them at its
// next start, filled from its movements once (db/migrations.cpp); this is not a schema version,
// and the files that have them skip it.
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
    "    placed               REAL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_lot_balances_food ON lot_balances(lot_type, food_id, lot_id, warehouse_in, "
    "warehouse_out, warehouse_available);\n"
    "CREATE INDEX IF NOT EXISTS idx_lot_balances_awaiting ON lot_balances(lot_id) WHERE lot_type = 'incoming' AND "
    "incoming > 0 AND stock > 0 AND ROUND(stock - COALESCE(placed, 0.0), 6) > 0;\n"
    "CREATE INDEX IF NOT EXISTS idx_lot_balances_in_stock ON lot_balances(lot_id, food_id, dashboard_available) WHERE "
    "dashboard_available > 0;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_movement_insert AFTER INSERT ON inventory_movements BEGIN\n"
    "    INSERT OR REPLACE INTO lot_balances SELECT m.lot_id, l.food_id, l.lot_type, SUM(CASE WHEN m.movement_type = "
    "'incoming' THEN m.quantity ELSE 0 END), CAST(COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming', "
    "'production_output', 'return', 'adjustment') THEN m.quantity WHEN m.movement_type IN ('sale', 'production_input', "
    "'waste') THEN -m.quantity ELSE 0 END), 0.0) AS REAL), SUM(CASE WHEN m.movement_type IN ('incoming', 'return', "
    "'adjustment') THEN m.quantity ELSE 0.00 END), SUM(CASE WHEN m.movement_type IN ('sale', 'production_input', "
    "'waste') THEN m.quantity ELSE 0.00 END), SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') "
    "THEN m.quantity ELSE -m.quantity END), SUM(CASE WHEN m.movement_type IN ('incoming','production_output') THEN "
    "m.quantity ELSE 0 END) - SUM(CASE WHEN m.movement_type IN ('sale','waste','production_input','return') THEN "
    "m.quantity ELSE 0 END), (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = m.lot_id AND ls.end_date "
    "IS NULL) FROM inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id WHERE m.lot_id = NEW.lot_id GROUP BY "
    "m.lot_id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_movement_delete AFTER DELETE ON inventory_movements BEGIN\n"
    "    DELETE FROM lot_balances WHERE lot_id = OLD.lot_id;\n"
    "    INSERT INTO lot_balances SELECT m.lot_id, l.food_id, l.lot_type, SUM(CASE WHEN m.movement_type = 'incoming' "
    "THEN m.quantity ELSE 0 END), CAST(COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming', 'production_output', "
    "'return', 'adjustment') THEN m.quantity WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN "
    "-m.quantity ELSE 0 END), 0.0) AS REAL), SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') "
    "THEN m.quantity ELSE 0.00 END), SUM(CASE WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN "
    "m.quantity ELSE 0.00 END), SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') THEN m.quantity "
    "ELSE -m.quantity END), SUM(CASE WHEN m.movement_type IN ('incoming','production_output') THEN m.quantity ELSE 0 "
    "END) - SUM(CASE WHEN m.movement_type IN ('sale','waste','production_input','return') THEN m.quantity ELSE 0 END), "
    "(SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = m.lot_id AND ls.end_date IS NULL) FROM "
    "inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id WHERE m.lot_id = OLD.lot_id GROUP BY m.lot_id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_movement_update AFTER UPDATE OF lot_id, movement_type, quantity ON "
    "inventory_movements BEGIN\n"
    "    DELETE FROM lot_balances WHERE lot_id IN (OLD.lot_id, NEW.lot_id);\n"
    "    INSERT INTO lot_balances SELECT m.lot_id, l.food_id, l.lot_type, SUM(CASE WHEN m.movement_type = 'incoming' "
    "THEN m.quantity ELSE 0 END), CAST(COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming', 'production_output', "
    "'return', 'adjustment') THEN m.quantity WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN "
    "-m.quantity ELSE 0 END), 0.0) AS REAL), SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') "
    "THEN m.quantity ELSE 0.00 END), SUM(CASE WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN "
    "m.quantity ELSE 0.00 END), SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') THEN m.quantity "
    "ELSE -m.quantity END), SUM(CASE WHEN m.movement_type IN ('incoming','production_output') THEN m.quantity ELSE 0 "
    "END) - SUM(CASE WHEN m.movement_type IN ('sale','waste','production_input','return') THEN m.quantity ELSE 0 END), "
    "(SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = m.lot_id AND ls.end_date IS NULL) FROM "
    "inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id WHERE m.lot_id IN (OLD.lot_id, NEW.lot_id) GROUP BY "
    "m.lot_id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_balances_placement_insert AFTER INSERT ON lot_storage BEGIN\n"
    "    UPDATE lot_balances SET placed = (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = NEW.lot_id "
    "AND ls.end_date IS NULL) WHERE lot_id = NEW.lot_id;\n"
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

// Every lot's balances from its movements, each sum in the order the triggers compute it.
inline constexpr std::string_view kFillLotBalances =
    "INSERT INTO lot_balances SELECT m.lot_id, l.food_id, l.lot_type, "
    "SUM(CASE WHEN m.movement_type = 'incoming' THEN m.quantity ELSE 0 END), "
    "CAST(COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming', 'production_output', 'return', 'adjustment') "
    "THEN m.quantity WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN -m.quantity ELSE 0 END), "
    "0.0) AS REAL), "
    "SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') THEN m.quantity ELSE 0.00 END), "
    "SUM(CASE WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN m.quantity ELSE 0.00 END), "
    "SUM(CASE WHEN m.movement_type IN ('incoming', 'return', 'adjustment') THEN m.quantity ELSE -m.quantity END), "
    "SUM(CASE WHEN m.movement_type IN ('incoming','production_output') THEN m.quantity ELSE 0 END) - "
    "SUM(CASE WHEN m.movement_type IN ('sale','waste','production_input','return') THEN m.quantity ELSE 0 END), "
    "(SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = m.lot_id AND ls.end_date IS NULL) "
    "FROM inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id "
    "GROUP BY m.lot_id";

// The foods' sums (food_balances_sql.h) and the sums of the lots in stock (stock_sums_sql.h) go with
// the balances; the next start creates them again.
inline constexpr std::string_view kDropLotBalances =
    "DROP TRIGGER IF EXISTS lot_balances_movement_insert; DROP TRIGGER IF EXISTS lot_balances_movement_delete; "
    "DROP TRIGGER IF EXISTS lot_balances_movement_update; DROP TRIGGER IF EXISTS lot_balances_placement_insert; "
    "DROP TRIGGER IF EXISTS lot_balances_placement_delete; DROP TRIGGER IF EXISTS lot_balances_placement_update; "
    "DROP TRIGGER IF EXISTS lot_balances_lot_update; DROP TRIGGER IF EXISTS lot_balances_lot_delete; "
    "DROP TABLE IF EXISTS lot_balances; DROP TABLE IF EXISTS food_balances; "
    "DROP TRIGGER IF EXISTS stock_sums_food_update; DROP TRIGGER IF EXISTS stock_sums_food_delete; "
    "DROP TRIGGER IF EXISTS stock_sums_category_update; DROP TRIGGER IF EXISTS stock_sums_category_delete; "
    "DROP TABLE IF EXISTS stock_sums;";

}  // namespace mirelva::db
