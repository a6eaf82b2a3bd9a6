-- Sales, recalls and traceability: sale channels, sales and their lines, recall types, recalls
-- and the lots they reach, and lot compositions read by tracing.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql):
-- * sales.customer_id: declared (a customer that sales name cannot be deleted, and a sale is
--   never stored for a customer the lists would not show).
--   sale_channel_id: not declared; a sale keeps a channel id that names no row, and the lists
--   show it without a channel name.
-- * sale_items: sale and lot declared; the sale deletion removes movements and items before the
--   sale. unit_of_measure_id: not declared; a line keeps a unit id that names no row, and the
--   lists show it without a symbol.
-- * recalls.recall_type: not declared; the recall list keeps a recall whose type id names no row.
--   Types are fixed rows (id 1 and the code 'supplier' are used).
-- * recall_lots: recall declared, a recall's links are removed before the recall; lot_id not
--   declared, the recall list and customers keep a link whose lot is gone.
-- * lot_components: both lots declared. Nothing in the system writes this table.

-- Fixed rows; nothing in the system writes them. Read with SELECT * by position.
CREATE TABLE sale_channels (
    id           INTEGER PRIMARY KEY,
    code         TEXT NOT NULL UNIQUE,
    name         TEXT NOT NULL,
    description  TEXT,
    active       INTEGER NOT NULL DEFAULT 1,
    sort_order   INTEGER NOT NULL DEFAULT 0
);
INSERT INTO sale_channels (id, code, name, description, active, sort_order) VALUES
    (1, 'counter', 'Vendita al banco', 'Vendita diretta al consumatore nel punto vendita', 1, 1),
    (2, 'wholesale', 'Ingrosso', 'Vendita a rivenditori e altre imprese alimentari', 1, 2),
    (3, 'catering', 'Ristorazione e catering', 'Forniture a mense, ristoranti ed eventi', 1, 3),
    (4, 'delivery', 'Consegna a domicilio', 'Vendita con consegna al cliente', 1, 4),
    (5, 'online', 'Vendita online', 'Ordini ricevuti tramite negozio online', 1, 5);

-- Ids are never reused: movements keep the sale id as their origin. The sale flows always write
-- sale_date; readers count a sale without a date in no month.
CREATE TABLE sales (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    customer_id         INTEGER NOT NULL REFERENCES companies(id),
    document_number     TEXT,
    sale_date           TEXT,
    notes               TEXT,
    pos_receipt_number  TEXT,
    service_point       TEXT,
    sale_channel_id     INTEGER,
    created_at          TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_sales_customer ON sales(customer_id);
CREATE INDEX idx_sales_date ON sales(sale_date);
CREATE INDEX idx_sales_channel ON sales(sale_channel_id);

CREATE TABLE sale_items (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    sale_id             INTEGER NOT NULL REFERENCES sales(id),
    lot_id              INTEGER NOT NULL REFERENCES lots(id),
    quantity            REAL NOT NULL,
    unit_of_measure_id  INTEGER
);
CREATE INDEX idx_sale_items_sale ON sale_items(sale_id);
CREATE INDEX idx_sale_items_lot ON sale_items(lot_id, sale_id, quantity);
CREATE INDEX idx_sale_items_unit ON sale_items(unit_of_measure_id);

-- Fixed rows; nothing in the system writes them. Id 1 is the type of recalls opened from a
-- quality control; the lot consequences look up the code 'supplier'.
CREATE TABLE recall_types (
    id           INTEGER PRIMARY KEY,
    code         TEXT NOT NULL UNIQUE,
    name         TEXT NOT NULL,
    description  TEXT
);
INSERT INTO recall_types (id, code, name, description) VALUES
    (1, 'quality_control', 'Controllo qualità', 'Richiamo aperto dall''esito di un controllo qualità'),
    (2, 'supplier', 'Segnalazione fornitore', 'Richiamo aperto su lotti indicati da un fornitore o da un''analisi'),
    (3, 'authority', 'Autorità sanitaria', 'Richiamo disposto dall''autorità competente');

-- Ids are never reused. A recall row is never updated after its insert.
CREATE TABLE recalls (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    recall_code         TEXT NOT NULL,
    recall_type         INTEGER NOT NULL,
    opened_at           TEXT NOT NULL,
    closed_at           TEXT,
    reason              TEXT NOT NULL,
    authority_notified  INTEGER NOT NULL DEFAULT 0,
    notes               TEXT
);
CREATE INDEX idx_recalls_opened ON recalls(opened_at);
CREATE INDEX idx_recalls_type ON recalls(recall_type);

-- A lot is linked at most once to the same recall: linking it again changes nothing.
CREATE TABLE recall_lots (
    recall_id  INTEGER NOT NULL REFERENCES recalls(id),
    lot_id     INTEGER NOT NULL,
    PRIMARY KEY (recall_id, lot_id)
);
CREATE INDEX idx_recall_lots_lot ON recall_lots(lot_id);

-- A lot made of other lots; walked both ways by tracing.
CREATE TABLE lot_components (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    parent_lot_id     INTEGER NOT NULL REFERENCES lots(id),
    component_lot_id  INTEGER NOT NULL REFERENCES lots(id)
);
CREATE INDEX idx_lot_components_parent ON lot_components(parent_lot_id, component_lot_id);
CREATE INDEX idx_lot_components_component ON lot_components(component_lot_id, parent_lot_id);

-- Each pair of lots where the first went into the second (an ingredient into its batch's output,
-- a component into its lot), with how many rows record it; kept by the triggers below in the
-- same statement as every write of an ingredient, a batch or a component. Tracing walks it.
CREATE TABLE IF NOT EXISTS lot_links (
    source_lot_id  INTEGER NOT NULL,
    target_lot_id  INTEGER NOT NULL,
    links          INTEGER NOT NULL,
    PRIMARY KEY (source_lot_id, target_lot_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_lot_links_target ON lot_links(target_lot_id, source_lot_id);
CREATE TRIGGER IF NOT EXISTS lot_links_ingredient_insert AFTER INSERT ON production_batch_ingredients BEGIN
    INSERT INTO lot_links SELECT NEW.source_lot_id, pb.output_lot_id, 1 FROM production_batches pb WHERE pb.id = NEW.production_batch_id ON CONFLICT DO UPDATE SET links = links + 1;
END;
CREATE TRIGGER IF NOT EXISTS lot_links_ingredient_delete AFTER DELETE ON production_batch_ingredients BEGIN
    UPDATE lot_links SET links = links - 1 WHERE source_lot_id = OLD.source_lot_id AND target_lot_id IN (SELECT output_lot_id FROM production_batches WHERE id = OLD.production_batch_id);
    DELETE FROM lot_links WHERE source_lot_id = OLD.source_lot_id AND links <= 0;
END;
CREATE TRIGGER IF NOT EXISTS lot_links_ingredient_update AFTER UPDATE OF production_batch_id, source_lot_id ON production_batch_ingredients BEGIN
    UPDATE lot_links SET links = links - 1 WHERE source_lot_id = OLD.source_lot_id AND target_lot_id IN (SELECT output_lot_id FROM production_batches WHERE id = OLD.production_batch_id);
    DELETE FROM lot_links WHERE source_lot_id = OLD.source_lot_id AND links <= 0;
    INSERT INTO lot_links SELECT NEW.source_lot_id, pb.output_lot_id, 1 FROM production_batches pb WHERE pb.id = NEW.production_batch_id ON CONFLICT DO UPDATE SET links = links + 1;
END;
CREATE TRIGGER IF NOT EXISTS lot_links_batch_insert AFTER INSERT ON production_batches BEGIN
    INSERT INTO lot_links SELECT pbi.source_lot_id, NEW.output_lot_id, COUNT(*) FROM production_batch_ingredients pbi WHERE pbi.production_batch_id = NEW.id GROUP BY pbi.source_lot_id ON CONFLICT DO UPDATE SET links = links + excluded.links;
END;
CREATE TRIGGER IF NOT EXISTS lot_links_batch_delete AFTER DELETE ON production_batches BEGIN
    UPDATE lot_links SET links = links - (SELECT COUNT(*) FROM production_batch_ingredients pbi WHERE pbi.production_batch_id = OLD.id AND pbi.source_lot_id = lot_links.source_lot_id) WHERE target_lot_id = OLD.output_lot_id;
    DELETE FROM lot_links WHERE target_lot_id = OLD.output_lot_id AND links <= 0;
END;
CREATE TRIGGER IF NOT EXISTS lot_links_batch_update AFTER UPDATE OF id, output_lot_id ON production_batches BEGIN
    UPDATE lot_links SET links = links - (SELECT COUNT(*) FROM production_batch_ingredients pbi WHERE pbi.production_batch_id = OLD.id AND pbi.source_lot_id = lot_links.source_lot_id) WHERE target_lot_id = OLD.output_lot_id;
    DELETE FROM lot_links WHERE target_lot_id = OLD.output_lot_id AND links <= 0;
    INSERT INTO lot_links SELECT pbi.source_lot_id, NEW.output_lot_id, COUNT(*) FROM production_batch_ingredients pbi WHERE pbi.production_batch_id = NEW.id GROUP BY pbi.source_lot_id ON CONFLICT DO UPDATE SET links = links + excluded.links;
END;
CREATE TRIGGER IF NOT EXISTS lot_links_component_insert AFTER INSERT ON lot_components BEGIN
    INSERT INTO lot_links VALUES (NEW.component_lot_id, NEW.parent_lot_id, 1) ON CONFLICT DO UPDATE SET links = links + 1;
END;
CREATE TRIGGER IF NOT EXISTS lot_links_component_delete AFTER DELETE ON lot_components BEGIN
    UPDATE lot_links SET links = links - 1 WHERE source_lot_id = OLD.component_lot_id AND target_lot_id = OLD.parent_lot_id;
    DELETE FROM lot_links WHERE source_lot_id = OLD.component_lot_id AND target_lot_id = OLD.parent_lot_id AND links <= 0;
END;
CREATE TRIGGER IF NOT EXISTS lot_links_component_update AFTER UPDATE OF parent_lot_id, component_lot_id ON lot_components BEGIN
    UPDATE lot_links SET links = links - 1 WHERE source_lot_id = OLD.component_lot_id AND target_lot_id = OLD.parent_lot_id;
    DELETE FROM lot_links WHERE source_lot_id = OLD.component_lot_id AND target_lot_id = OLD.parent_lot_id AND links <= 0;
    INSERT INTO lot_links VALUES (NEW.component_lot_id, NEW.parent_lot_id, 1) ON CONFLICT DO UPDATE SET links = links + 1;
END;
