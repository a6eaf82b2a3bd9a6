// The lots in stock added up for the home page: their table and the triggers that set rows aside
// when something they were added from changes.
#pragma once

#include <cstdint>
#include <string_view>

namespace mirelva::db {

// Rows of the running sums over the lots in stock (a dashboard stock above 0, to the millionth),
// added in lot order up to `through_lot_id`: scope 0 is every such lot (one row, category_id
// NULL), scope 1 the lots of the foods of one category (category_id NULL: the foods without a
// category or whose category row is missing). A reader takes the rows of the highest
// `through_lot_id` and adds the lots after it one by one, so the sums are those of adding every lot
// in order. A change to a lot's balance deletes the rows through that lot or later (one indexed
// delete); a change to the foods' categories deletes them all (lots and foods refer to their
// food and category by foreign key, so a new food or category changes no sum). The readers keep new rows as they go
// (every kStockSumsStride lot ids, and where they stopped). 04_lots.sql holds the same statements.
inline constexpr std::string_view kStockSums =
    "CREATE TABLE IF NOT EXISTS stock_sums (\n"
    "    through_lot_id  INTEGER NOT NULL,\n"
    "    scope           INTEGER NOT NULL,\n"
    "    category_id     INTEGER,\n"
    "    lots            INTEGER NOT NULL,\n"
    "    quantity        REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_stock_sums_through ON stock_sums(through_lot_id);\n"
    "CREATE TRIGGER IF NOT EXISTS stock_sums_lot_insert AFTER INSERT ON lot_balances BEGIN\n"
    "    DELETE FROM stock_sums WHERE through_lot_id >= NEW.lot_id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS stock_sums_lot_delete AFTER DELETE ON lot_balances BEGIN\n"
    "    DELETE FROM stock_sums WHERE through_lot_id >= OLD.lot_id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS stock_sums_lot_update AFTER UPDATE OF lot_id, food_id, dashboard_available ON "
    "lot_balances WHEN OLD.lot_id IS NOT NEW.lot_id OR OLD.food_id IS NOT NEW.food_id OR OLD.dashboard_available IS "
    "NOT NEW.dashboard_available BEGIN\n"
    "    DELETE FROM stock_sums WHERE through_lot_id >= MIN(OLD.lot_id, NEW.lot_id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS stock_sums_food_update AFTER UPDATE OF id, category_id ON foods WHEN OLD.id IS NOT "
    "NEW.id OR OLD.category_id IS NOT NEW.category_id BEGIN\n"
    "    DELETE FROM stock_sums;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS stock_sums_food_delete AFTER DELETE ON foods BEGIN\n"
    "    DELETE FROM stock_sums;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS stock_sums_category_update AFTER UPDATE OF id ON food_categories WHEN OLD.id IS NOT "
    "NEW.id BEGIN\n"
    "    DELETE FROM stock_sums;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS stock_sums_category_delete AFTER DELETE ON food_categories BEGIN\n"
    "    DELETE FROM stock_sums;\n"
    "END;\n";

// Lot ids between two kept rows left behind by a reader that walked past them.
inline constexpr int64_t kStockSumsStride = 65536;

}  // namespace mirelva::db
