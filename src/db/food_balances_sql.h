// The received lots' balances of each food added up once: their table and the triggers that set
// them aside when a lot they hold changes, and the statements that compute them again.
#pragma once

#include <string_view>

namespace mirelva::db {

// One row per food: the sums of the warehouse in, out and available of its received lots up to
// `through_lot_id` (in lot order, the order the warehouse situation adds them in) and how many
// lots that is. A change to the balance of a lot a row holds deletes the row (one indexed delete,
// whatever the number of lots); lots after `through_lot_id` are added to the row when read. The
// rows are computed again at the start (db/migrations.cpp) for the foods that have none, each from
// its lots alone. 04_lots.sql holds the same statements for new databases.
inline constexpr std::string_view kFoodBalances =
    "CREATE TABLE IF NOT EXISTS food_balances (\n"
    "    food_id              INTEGER PRIMARY KEY,\n"
    "    through_lot_id       INTEGER NOT NULL,\n"
    "    lots                 INTEGER NOT NULL,\n"
    "    warehouse_in         REAL,\n"
    "    warehouse_out        REAL,\n"
    "    warehouse_available  REAL\n"
    ");\n"
    "CREATE TRIGGER IF NOT EXISTS food_balances_lot_insert AFTER INSERT ON lot_balances BEGIN\n"
    "    DELETE FROM food_balances WHERE food_id = NEW.food_id AND through_lot_id >= NEW.lot_id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS food_balances_lot_delete AFTER DELETE ON lot_balances BEGIN\n"
    "    DELETE FROM food_balances WHERE food_id = OLD.food_id AND through_lot_id >= OLD.lot_id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS food_balances_lot_update AFTER UPDATE OF lot_id, food_id, lot_type, warehouse_in, "
    "warehouse_out, warehouse_available ON lot_balances BEGIN\n"
    "    DELETE FROM food_balances WHERE food_id IN (OLD.food_id, NEW.food_id) AND through_lot_id >= MIN(OLD.lot_id, "
    "NEW.lot_id);\n"
    "END;\n";

// The foods with received lots' balances and no row, one id a row.
inline constexpr std::string_view kFoodsWithoutBalances =
    "SELECT f.id FROM foods f WHERE NOT EXISTS (SELECT 1 FROM food_balances fb WHERE fb.food_id = f.id) "
    "AND EXISTS (SELECT 1 FROM lot_balances b INDEXED BY idx_lot_balances_food "
    "WHERE b.lot_type = 'incoming' AND b.food_id = f.id)";

// The row of the food bound to ?1 from all its received lots, added in lot order.
inline constexpr std::string_view kFillFoodBalance =
    "INSERT INTO food_balances (food_id, through_lot_id, lots, warehouse_in, warehouse_out, warehouse_available) "
    "SELECT food_id, MAX(lot_id), COUNT(*), SUM(warehouse_in), SUM(warehouse_out), SUM(warehouse_available) "
    "FROM lot_balances INDEXED BY idx_lot_balances_food WHERE lot_type = 'incoming' AND food_id = ?1 "
    "GROUP BY food_id";

}  // namespace mirelva::db
