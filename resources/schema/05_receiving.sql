-- Goods receiving: transport documents with their lines, the acceptance control of each
-- delivery with one result per line, and the register of rejected goods.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql):
-- * delivery_documents.sender_id: declared (a supplier that documents name cannot be deleted).
-- * delivery_documents.carrier_id: no key. The receiving page sends 0 when no carrier matched its
--   list and the document is stored with it; the list answers 0 for a document without carrier.
-- * delivery_document_items, delivery_controls: document, lot and unit declared. Documents are
--   never deleted; a line whose lot was rejected in full has no lot (NULL).
-- * delivery_control_issues: control and lot declared; issue_category_id and issue_type_id are
--   looked up by the receipt before it writes them, so they are declared too.
-- * lots_rejected: document, supplier, unit, issue category and type declared; delivery_document_id
--   is NULL when the whole delivery was refused. quality_control_lot_id is declared and never
--   written by the system.
-- * lots_rejected.lot_id: no key. The register copies the line's lot_id as sent whenever it is
--   above 0, also for a line refused in full, for which no lot was created; the removal of a lot
--   from a delivery deletes the rows that carry its id.
-- * created_by, inspector_user_id: the acting or inspecting user.

-- Ids are never reused: movements keep the document id as their origin.
CREATE TABLE delivery_documents (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    document_number  TEXT NOT NULL,
    document_date    TEXT NOT NULL,
    sender_id        INTEGER NOT NULL REFERENCES companies(id),
    carrier_id       INTEGER,
    received_date    TEXT NOT NULL,
    notes            TEXT,
    created_at       TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_delivery_documents_date ON delivery_documents(document_date);
-- The deliveries list reads the newest deliveries a page at a time.
CREATE INDEX idx_delivery_documents_received ON delivery_documents(received_date);
CREATE INDEX idx_delivery_documents_sender ON delivery_documents(sender_id);

CREATE TABLE delivery_document_items (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    delivery_document_id  INTEGER NOT NULL REFERENCES delivery_documents(id),
    lot_id                INTEGER REFERENCES lots(id),
    quantity              REAL NOT NULL,
    unit_of_measure_id    INTEGER NOT NULL REFERENCES units_of_measure(id),
    notes                 TEXT
);
CREATE INDEX idx_delivery_document_items_document ON delivery_document_items(delivery_document_id, lot_id);
CREATE INDEX idx_delivery_document_items_lot ON delivery_document_items(lot_id);
CREATE INDEX idx_delivery_document_items_unit ON delivery_document_items(unit_of_measure_id);

-- One control per document, kept so by the writers.
CREATE TABLE delivery_controls (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    delivery_document_id  INTEGER NOT NULL REFERENCES delivery_documents(id),
    protocol_number       TEXT NOT NULL,
    inspector_user_id     INTEGER NOT NULL REFERENCES users(id),
    inspection_date       TEXT NOT NULL,
    notes                 TEXT,
    created_at            TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_delivery_controls_document ON delivery_controls(delivery_document_id);

-- The control result of one lot line. The column order is part of the contract: the update
-- reads the row by position.
CREATE TABLE delivery_control_issues (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    delivery_control_id  INTEGER NOT NULL REFERENCES delivery_controls(id),
    lot_id               INTEGER REFERENCES lots(id),
    issue_category_id    INTEGER REFERENCES issue_categories(id),
    issue_type_id        INTEGER REFERENCES issue_types(id),
    controlled_quantity  REAL NOT NULL,
    accepted_quantity    REAL NOT NULL,
    rejected_quantity    REAL NOT NULL,
    outcome              TEXT NOT NULL,
    description          TEXT,
    corrective_action    TEXT,
    created_at           TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by           INTEGER NOT NULL REFERENCES users(id)
);
CREATE INDEX idx_delivery_control_issues_control ON delivery_control_issues(delivery_control_id, lot_id);
CREATE INDEX idx_delivery_control_issues_lot ON delivery_control_issues(lot_id);
CREATE INDEX idx_delivery_control_issues_type ON delivery_control_issues(issue_type_id);
CREATE INDEX idx_delivery_control_issues_category ON delivery_control_issues(issue_category_id);

-- The register of goods refused at receipt. The column order is part of the contract: the
-- register reads the nineteen columns by position.
CREATE TABLE lots_rejected (
    id                        INTEGER PRIMARY KEY AUTOINCREMENT,
    delivery_document_id      INTEGER REFERENCES delivery_documents(id),
    delivery_document_number  TEXT NOT NULL,
    delivery_document_date    TEXT NOT NULL,
    lot_id                    INTEGER,
    supplier_id               INTEGER NOT NULL REFERENCES companies(id),
    supplier_food_barcode     TEXT,
    supplier_food_name        TEXT NOT NULL,
    supplier_lot_number       TEXT NOT NULL,
    received_quantity         REAL NOT NULL,
    rejected_quantity         REAL NOT NULL,
    unit_of_measure_id        INTEGER NOT NULL REFERENCES units_of_measure(id),
    issue_category_id         INTEGER NOT NULL REFERENCES issue_categories(id),
    issue_type_id             INTEGER NOT NULL REFERENCES issue_types(id),
    description               TEXT,
    quality_control_lot_id    INTEGER REFERENCES quality_control_lots(id),
    protocol_number           TEXT,
    created_at                TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by                INTEGER NOT NULL REFERENCES users(id)
);
CREATE INDEX idx_lots_rejected_document ON lots_rejected(delivery_document_id, lot_id);
CREATE INDEX idx_lots_rejected_lot ON lots_rejected(lot_id);
CREATE INDEX idx_lots_rejected_created ON lots_rejected(created_at);
CREATE INDEX idx_lots_rejected_supplier ON lots_rejected(supplier_id);
CREATE INDEX idx_lots_rejected_unit ON lots_rejected(unit_of_measure_id);
CREATE INDEX idx_lots_rejected_type ON lots_rejected(issue_type_id);
CREATE INDEX idx_lots_rejected_category ON lots_rejected(issue_category_id);
CREATE INDEX idx_lots_rejected_qc_lot ON lots_rejected(quality_control_lot_id);
