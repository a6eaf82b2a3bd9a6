// The rows of the by-unit placement view, kept beside the placements they come from: their table,
// index and triggers, and the statement that fills them from the placements, lots and movements.
#pragma once

#include <string_view>

namespace mirelva::db {

// The rows of the open placements that `lot_filter` keeps ("" for all; else a condition on the
// placement `p` followed by " AND "), one text for the triggers' refill and the fill of all lots.
#define MIRELVA_FILL_PLACEMENT_ROWS(lot_filter)                                                               \
  "INSERT INTO placement_rows (storage_unit_id, expiration_date, food_name, lot_number, lot_storage_id, "     \
  "lot_id, food_id, supplier_id, gtin, unit_of_measure_id, received_quantity, allocated_quantity, "           \
  "quantity_to_allocate, stored_quantity, start_date) SELECT ls.storage_unit_id, l.expiration_date, f.name, " \
  "l.number, ls.id, l.id, l.food_id, l.supplier_id, f.gtin, (SELECT m.unit_of_measure_id FROM "               \
  "inventory_movements m WHERE m.id = (SELECT MIN(e.id) FROM inventory_movements e WHERE e.lot_id = l.id "    \
  "AND e.movement_type IN ('incoming', 'production_output'))), CAST(COALESCE((SELECT SUM(e.quantity) FROM "   \
  "inventory_movements e WHERE e.lot_id = l.id AND e.movement_type IN ('incoming', 'production_output')), "   \
  "0.0) AS REAL), CAST(MAX(0.0, MIN(ROUND(ROUND(COALESCE(lb.stock, 0.0), 6), 6), COALESCE(ls.placed, 0.0))) " \
  "AS REAL), CAST(MAX(0.0, ROUND(ROUND(COALESCE(lb.stock, 0.0), 6) - COALESCE(ls.placed, 0.0), 6)) AS "       \
  "REAL), ls.held, ls.start_date FROM (SELECT p.id, p.lot_id, p.storage_unit_id, p.start_date, (SELECT "      \
  "SUM(x.quantity) FROM lot_storage x WHERE x.lot_id = p.lot_id AND x.end_date IS NULL) AS placed, "          \
  "CAST(MAX(0.0, MIN(p.quantity, ROUND(ROUND(COALESCE((SELECT stock_b.stock FROM lot_balances stock_b WHERE " \
  "stock_b.lot_id = p.lot_id), 0.0), 6) - COALESCE(SUM(p.quantity) OVER (PARTITION BY p.lot_id ORDER BY "     \
  "p.id DESC ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0.0), 6))) AS REAL) AS held FROM "            \
  "lot_storage p WHERE " lot_filter                                                                           \
  "p.end_date IS NULL) ls JOIN lots l ON l.id = ls.lot_id JOIN foods f ON "                                   \
  "f.id = l.food_id LEFT JOIN lot_balances lb ON lb.lot_id = l.id WHERE ls.held > 0"

// A trigger (`head`: its name, event and condition) that computes again the rows of the lots whose
// ids `lots` lists: the same refill in all fifteen, only the list differs.
// clang-format off
#define MIRELVA_PLACEMENT_ROWS_TRIGGER(head, lots)                                 \
  "CREATE TRIGGER IF NOT EXISTS " head " BEGIN\n"                                  \
  "    DELETE FROM placement_rows WHERE lot_id IN (" lots ");\n"                   \
  "    " MIRELVA_FILL_PLACEMENT_ROWS("p.lot_id IN (" lots ") AND ") ";\n"          \
  "END;\n"
// clang-format on

// One row per open placement that holds something, with every value of the by-unit view of the
// placements (GET /api/lot-storage/by-storage/{id}) except the unit's own columns, keyed by the unit
// and the view's order, so that one unit's rows are read together in that order. Each row is
// computed by the same expressions the view used over the tables (the lot's stock from its balance
// row, its entries summed on the movements' index, what each placement holds of the lot's stock
// after its later placements), again for the whole lot whenever a placement, balance, entry, lot or
// food it depends on is written, in the same statement. These are the only copy: the build puts
// them into the template database where 04_lots.sql asks for them (tools/schema_texts), and a
// database from before them gets them at its next start, filled once (db/migrations.cpp).
inline constexpr std::string_view kPlacementRows =
    "CREATE TABLE IF NOT EXISTS placement_rows (\n"
    "    storage_unit_id     NOT NULL,\n"
    "    expiration_date     NOT NULL,\n"
    "    food_name           NOT NULL,\n"
    "    lot_number          NOT NULL,\n"
    "    lot_storage_id      NOT NULL,\n"
    "    lot_id,\n"
    "    food_id,\n"
    "    supplier_id,\n"
    "    gtin,\n"
    "    unit_of_measure_id,\n"
    "    received_quantity,\n"
    "    allocated_quantity,\n"
    "    quantity_to_allocate,\n"
    "    stored_quantity,\n"
    "    start_date,\n"
    "    PRIMARY KEY (storage_unit_id, expiration_date, food_name, lot_number, lot_storage_id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS idx_placement_rows_lot ON placement_rows(lot_id);\n"
    // clang-format off
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_placement_insert AFTER INSERT ON lot_storage", "NEW.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_placement_delete AFTER DELETE ON lot_storage", "OLD.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_placement_update AFTER UPDATE ON lot_storage",
                                   "OLD.lot_id, NEW.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_balance_insert AFTER INSERT ON lot_balances", "NEW.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_balance_delete AFTER DELETE ON lot_balances", "OLD.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_balance_update AFTER UPDATE OF lot_id, stock ON lot_balances",
                                   "OLD.lot_id, NEW.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_entry_insert AFTER INSERT ON inventory_movements WHEN "
                                   "NEW.movement_type IN ('incoming', 'production_output')",
                                   "NEW.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_entry_delete AFTER DELETE ON inventory_movements WHEN "
                                   "OLD.movement_type IN ('incoming', 'production_output')",
                                   "OLD.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_entry_update AFTER UPDATE OF id, lot_id, movement_type, "
                                   "quantity, unit_of_measure_id ON inventory_movements WHEN OLD.movement_type "
                                   "IN ('incoming', 'production_output') OR NEW.movement_type IN ('incoming', "
                                   "'production_output')",
                                   "OLD.lot_id, NEW.lot_id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_lot_insert AFTER INSERT ON lots", "NEW.id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_lot_delete AFTER DELETE ON lots", "OLD.id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_lot_update AFTER UPDATE OF id, number, expiration_date, "
                                   "food_id, supplier_id ON lots",
                                   "OLD.id, NEW.id")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_food_insert AFTER INSERT ON foods",
                                   "SELECT fl.id FROM lots fl WHERE fl.food_id IN (NEW.id)")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_food_delete AFTER DELETE ON foods",
                                   "SELECT fl.id FROM lots fl WHERE fl.food_id IN (OLD.id)")
    MIRELVA_PLACEMENT_ROWS_TRIGGER("placement_rows_food_update AFTER UPDATE OF id, name, gtin ON foods WHEN "
                                   "OLD.id IS NOT NEW.id OR OLD.name IS NOT NEW.name OR OLD.gtin IS NOT NEW.gtin",
                                   "SELECT fl.id FROM lots fl WHERE fl.food_id IN (OLD.id, NEW.id)");
// clang-format on

inline constexpr std::string_view kFillPlacementRows = MIRELVA_FILL_PLACEMENT_ROWS("") ";\n";

// Takes the kept rows out with their triggers (for a writer of many rows that fills them once at the
// end, and for balances made again, which the rows are then computed from afresh).
inline constexpr std::string_view kDropPlacementRows =
    "DROP TABLE IF EXISTS placement_rows; DROP TRIGGER IF EXISTS placement_rows_placement_insert; DROP "
    "TRIGGER IF EXISTS placement_rows_placement_delete; DROP TRIGGER IF EXISTS "
    "placement_rows_placement_update; DROP TRIGGER IF EXISTS placement_rows_balance_insert; DROP TRIGGER "
    "IF EXISTS placement_rows_balance_delete; DROP TRIGGER IF EXISTS placement_rows_balance_update; DROP "
    "TRIGGER IF EXISTS placement_rows_entry_insert; DROP TRIGGER IF EXISTS placement_rows_entry_delete; "
    "DROP TRIGGER IF EXISTS placement_rows_entry_update; DROP TRIGGER IF EXISTS "
    "placement_rows_lot_insert; DROP TRIGGER IF EXISTS placement_rows_lot_delete; DROP TRIGGER IF EXISTS "
    "placement_rows_lot_update; DROP TRIGGER IF EXISTS placement_rows_food_insert; DROP TRIGGER IF EXISTS "
    "placement_rows_food_delete; DROP TRIGGER IF EXISTS placement_rows_food_update;";

#undef MIRELVA_PLACEMENT_ROWS_TRIGGER
#undef MIRELVA_FILL_PLACEMENT_ROWS

}  // namespace mirelva::db
