// The lot graph's links: their table, index and triggers, the statement that fills them from the
// batches' ingredients and the lots' components, and the one that removes them all.
#pragma once

#include <string_view>

namespace mirelva::db {

// One row per pair of lots where the first went into the second: an ingredient of a batch into the
// batch's output lot, a component into the lot that holds it; `links` counts the rows that record
// the pair, so that a pair stays while any of them does. Kept by the triggers below in the same
// statement as every write of an ingredient, a batch or a component; tracing walks it forward by
// its key and backward by its index, one narrow read per lot. 08_sales_recalls.sql holds the same
// statements for new databases; a database from before them gets them at its next start, filled
// once (db/migrations.cpp).
inline constexpr std::string_view kLotLinks =
    "CREATE TABLE IF NOT EXISTS lot_links (\n"
    "    source_lot_id  INTEGER NOT NULL,\n"
    "    target_lot_id  INTEGER NOT NULL,\n"
    "    links          INTEGER NOT NULL,\n"
    "    PRIMARY KEY (source_lot_id, target_lot_id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS idx_lot_links_target ON lot_links(target_lot_id, source_lot_id);\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_ingredient_insert AFTER INSERT ON production_batch_ingredients BEGIN\n"
    "    INSERT INTO lot_links SELECT NEW.source_lot_id, pb.output_lot_id, 1 FROM production_batches pb WHERE pb.id = "
    "NEW.production_batch_id ON CONFLICT DO UPDATE SET links = links + 1;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_ingredient_delete AFTER DELETE ON production_batch_ingredients BEGIN\n"
    "    UPDATE lot_links SET links = links - 1 WHERE source_lot_id = OLD.source_lot_id AND target_lot_id IN (SELECT "
    "output_lot_id FROM production_batches WHERE id = OLD.production_batch_id);\n"
    "    DELETE FROM lot_links WHERE source_lot_id = OLD.source_lot_id AND links <= 0;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_ingredient_update AFTER UPDATE OF production_batch_id, source_lot_id ON "
    "production_batch_ingredients BEGIN\n"
    "    UPDATE lot_links SET links = links - 1 WHERE source_lot_id = OLD.source_lot_id AND target_lot_id IN (SELECT "
    "output_lot_id FROM production_batches WHERE id = OLD.production_batch_id);\n"
    "    DELETE FROM lot_links WHERE source_lot_id = OLD.source_lot_id AND links <= 0;\n"
    "    INSERT INTO lot_links SELECT NEW.source_lot_id, pb.output_lot_id, 1 FROM production_batches pb WHERE pb.id = "
    "NEW.production_batch_id ON CONFLICT DO UPDATE SET links = links + 1;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_batch_insert AFTER INSERT ON production_batches BEGIN\n"
    "    INSERT INTO lot_links SELECT pbi.source_lot_id, NEW.output_lot_id, COUNT(*) FROM production_batch_ingredients "
    "pbi WHERE pbi.production_batch_id = NEW.id GROUP BY pbi.source_lot_id ON CONFLICT DO UPDATE SET links = links + "
    "excluded.links;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_batch_delete AFTER DELETE ON production_batches BEGIN\n"
    "    UPDATE lot_links SET links = links - (SELECT COUNT(*) FROM production_batch_ingredients pbi WHERE "
    "pbi.production_batch_id = OLD.id AND pbi.source_lot_id = lot_links.source_lot_id) WHERE target_lot_id = "
    "OLD.output_lot_id;\n"
    "    DELETE FROM lot_links WHERE target_lot_id = OLD.output_lot_id AND links <= 0;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_batch_update AFTER UPDATE OF id, output_lot_id ON production_batches "
    "BEGIN\n"
    "    UPDATE lot_links SET links = links - (SELECT COUNT(*) FROM production_batch_ingredients pbi WHERE "
    "pbi.production_batch_id = OLD.id AND pbi.source_lot_id = lot_links.source_lot_id) WHERE target_lot_id = "
    "OLD.output_lot_id;\n"
    "    DELETE FROM lot_links WHERE target_lot_id = OLD.output_lot_id AND links <= 0;\n"
    "    INSERT INTO lot_links SELECT pbi.source_lot_id, NEW.output_lot_id, COUNT(*) FROM production_batch_ingredients "
    "pbi WHERE pbi.production_batch_id = NEW.id GROUP BY pbi.source_lot_id ON CONFLICT DO UPDATE SET links = links + "
    "excluded.links;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_component_insert AFTER INSERT ON lot_components BEGIN\n"
    "    INSERT INTO lot_links VALUES (NEW.component_lot_id, NEW.parent_lot_id, 1) ON CONFLICT DO UPDATE SET links = "
    "links + 1;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_component_delete AFTER DELETE ON lot_components BEGIN\n"
    "    UPDATE lot_links SET links = links - 1 WHERE source_lot_id = OLD.component_lot_id AND target_lot_id = "
    "OLD.parent_lot_id;\n"
    "    DELETE FROM lot_links WHERE source_lot_id = OLD.component_lot_id AND target_lot_id = OLD.parent_lot_id AND "
    "links <= 0;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS lot_links_component_update AFTER UPDATE OF parent_lot_id, component_lot_id ON "
    "lot_components BEGIN\n"
    "    UPDATE lot_links SET links = links - 1 WHERE source_lot_id = OLD.component_lot_id AND target_lot_id = "
    "OLD.parent_lot_id;\n"
    "    DELETE FROM lot_links WHERE source_lot_id = OLD.component_lot_id AND target_lot_id = OLD.parent_lot_id AND "
    "links <= 0;\n"
    "    INSERT INTO lot_links VALUES (NEW.component_lot_id, NEW.parent_lot_id, 1) ON CONFLICT DO UPDATE SET links = "
    "links + 1;\n"
    "END;\n";

// Every link from the rows that record it.
inline constexpr std::string_view kFillLotLinks =
    "INSERT INTO lot_links SELECT source, target, COUNT(*) FROM ("
    "SELECT pbi.source_lot_id AS source, pb.output_lot_id AS target FROM production_batch_ingredients pbi "
    "JOIN production_batches pb ON pb.id = pbi.production_batch_id "
    "UNION ALL SELECT component_lot_id, parent_lot_id FROM lot_components) "
    "GROUP BY source, target";

inline constexpr std::string_view kDropLotLinks =
    "DROP TRIGGER IF EXISTS lot_links_ingredient_insert; DROP TRIGGER IF EXISTS lot_links_ingredient_delete; "
    "DROP TRIGGER IF EXISTS lot_links_ingredient_update; DROP TRIGGER IF EXISTS lot_links_batch_insert; "
    "DROP TRIGGER IF EXISTS lot_links_batch_delete; DROP TRIGGER IF EXISTS lot_links_batch_update; "
    "DROP TRIGGER IF EXISTS lot_links_component_insert; DROP TRIGGER IF EXISTS lot_links_component_delete; "
    "DROP TRIGGER IF EXISTS lot_links_component_update; DROP TABLE IF EXISTS lot_links;";

}  // namespace mirelva::db
