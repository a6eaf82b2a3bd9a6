-- Lots, stock and storage: lots and their statuses, inventory movements, storage types, storage
-- units and the placements of lots in them.
--
-- Foreign keys, table by table (every connection enforces them). The general rule of the schema
-- from here on: a key is declared wherever the system writes only ids it has just created or
-- looked up, so a dangling id can only be a fault; it is left out where a write stores an id as
-- received without looking it up and the reads answer such rows, or where a parent is deleted
-- while the rows naming it must stay. Readers that must cope with a missing parent row are
-- tested on rows written with foreign_keys off.
-- * lots: supplier_id, food_id, unit_of_measure_id, status_id and created_by declared. A
--   supplier, a food or a unit that lots still name cannot be deleted (the company delete and
--   the food delete rely on this). Statuses are fixed rows, never deleted; ids 1..5 are shipped
--   and the receipt and own production write status 1 ("active") as a constant.
-- * Every table whose rows record something that happened to a lot (movements, placements,
--   production, sale, quality-control, recall and incident rows, status history) declares its
--   lot_id without ON DELETE: a lot with history cannot be deleted. The deletions of a delivery
--   line and of a production remove their own rows first and then the lot; anything else still
--   naming the lot makes the database refuse, and the whole operation rolls back.
-- * inventory_movements.origin_id: no key. It names a delivery document, a production batch, a
--   sale, a recall or a quality-control lot row depending on movement_type, and temperature
--   incidents write NULL there.
-- * storage_unit_id: no key, here or in any later table. Storage units are deleted physically
--   while their placements, temperature readings, incidents and maintenance and sanitization
--   records stay as history; their readers show a unit that is gone.
-- * storage_unit_type: storage_type declared (a type with links is refused by the service before
--   the delete); storage_id declared with ON DELETE CASCADE, since a unit's links go with it.
--   A repeated pair is stored again, as the save writes it.
--
-- Timestamps written by the database are local time, "%Y-%m-%d %H:%M:%S".

-- Read-only rows. The system looks ids up by code; receipt and own production write id 1.
CREATE TABLE lot_status (
    id           INTEGER PRIMARY KEY,
    code         TEXT NOT NULL UNIQUE,
    description  TEXT
);
INSERT INTO lot_status (id, code, description) VALUES
    (1, 'active', 'Attivo'),
    (2, 'quarantined', 'In quarantena'),
    (3, 'blocked', 'Bloccato'),
    (4, 'recalled', 'Richiamato'),
    (5, 'expired', 'Scaduto');

-- Ids are never reused: documents, labels and movements keep naming the lot they were made for.
-- The column order is part of the contract: the lot read maps the row by position.
-- expiration_date is never NULL; '' means no date.
CREATE TABLE lots (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    lot_uuid            TEXT NOT NULL,
    supplier_id         INTEGER NOT NULL REFERENCES companies(id),
    number              TEXT NOT NULL,
    food_id             INTEGER NOT NULL REFERENCES foods(id),
    lot_type            TEXT NOT NULL,
    production_date     TEXT,
    expiration_date     TEXT NOT NULL DEFAULT '',
    unit_of_measure_id  INTEGER NOT NULL REFERENCES units_of_measure(id),
    temp_detected       REAL,
    temp_expected_min   REAL,
    temp_expected_max   REAL,
    notes               TEXT,
    status_id           INTEGER NOT NULL DEFAULT 1 REFERENCES lot_status(id),
    created_at          TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by          INTEGER NOT NULL REFERENCES users(id)
);
-- The receipt looks a lot up by food, supplier and number; the usable lots of a food are read by
-- food and status in expiry order; the expiry alerts go by status and date.
CREATE INDEX idx_lots_food_supplier_number ON lots(food_id, supplier_id, number);
CREATE INDEX idx_lots_food_status ON lots(food_id, status_id, expiration_date, number);
CREATE INDEX idx_lots_number ON lots(number);
CREATE INDEX idx_lots_supplier ON lots(supplier_id, lot_type, number);
CREATE INDEX idx_lots_status_expiration ON lots(status_id, expiration_date);
CREATE INDEX idx_lots_unit ON lots(unit_of_measure_id);
-- The production warehouse (every internal lot) and the lots of a produced food, for its view and
-- for quality control, in expiry order.
CREATE INDEX idx_lots_type_food ON lots(lot_type, food_id, expiration_date, number);
-- The placement tab reads the received lots a page at a time in expiry order.
CREATE INDEX idx_lots_incoming_expiration ON lots(expiration_date) WHERE lot_type = 'incoming';

-- Append-only trail of status changes; nothing reads it back.
CREATE TABLE lot_status_history (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    lot_id      INTEGER NOT NULL REFERENCES lots(id),
    old_status  INTEGER REFERENCES lot_status(id),
    new_status  INTEGER NOT NULL REFERENCES lot_status(id),
    changed_by  INTEGER REFERENCES users(id),
    reason      TEXT,
    changed_at  TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_lot_status_history_lot ON lot_status_history(lot_id);

-- The stock of a lot is the signed sum of its rows. Rows are written once, except that a change
-- of a delivery corrects the quantity of its own 'incoming' rows in place (their date stays).
CREATE TABLE inventory_movements (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    lot_id              INTEGER NOT NULL REFERENCES lots(id),
    movement_type       TEXT NOT NULL,
    quantity            REAL NOT NULL,
    unit_of_measure_id  INTEGER REFERENCES units_of_measure(id),
    movement_date       TEXT NOT NULL,
    origin_id           INTEGER,
    notes               TEXT,
    created_by          INTEGER NOT NULL REFERENCES users(id),
    updated_at          TEXT,
    updated_by          INTEGER REFERENCES users(id)
);
-- Lot stock: every formula sums one lot's quantities by type, answered from the index alone.
CREATE INDEX idx_inventory_movements_lot ON inventory_movements(lot_id, movement_type, quantity);
-- Rows found again by what caused them: a delivery, a batch, a sale, a recall, a control.
CREATE INDEX idx_inventory_movements_origin ON inventory_movements(origin_id, movement_type);
CREATE INDEX idx_inventory_movements_unit ON inventory_movements(unit_of_measure_id);

-- Names are unique by the service's exact comparison; the table holds no rows of its own.
CREATE TABLE storage_types (
    id    INTEGER PRIMARY KEY AUTOINCREMENT,
    name  TEXT NOT NULL
);
CREATE INDEX idx_storage_types_name ON storage_types(name);

-- The column order is part of the contract: the unit read maps the row by position.
CREATE TABLE storage_units (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    code             TEXT NOT NULL,
    name             TEXT NOT NULL,
    room_location    TEXT,
    min_temperature  REAL,
    max_temperature  REAL,
    active           INTEGER NOT NULL DEFAULT 1,
    created_by       INTEGER REFERENCES users(id),
    created_at       TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_storage_units_code ON storage_units(code);
CREATE INDEX idx_storage_units_name ON storage_units(name);

CREATE TABLE storage_unit_type (
    storage_id    INTEGER NOT NULL REFERENCES storage_units(id) ON DELETE CASCADE,
    storage_type  INTEGER NOT NULL REFERENCES storage_types(id)
);
CREATE INDEX idx_storage_unit_type_unit ON storage_unit_type(storage_id, storage_type);
CREATE INDEX idx_storage_unit_type_type ON storage_unit_type(storage_type);

-- One row per placement; open while end_date is NULL. A transfer closes one row and opens its
-- successor with start_date equal to the closing time.
CREATE TABLE lot_storage (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    lot_id           INTEGER NOT NULL REFERENCES lots(id),
    storage_unit_id  INTEGER NOT NULL,
    quantity         REAL NOT NULL,
    start_date       TEXT NOT NULL,
    end_date         TEXT
);
CREATE INDEX idx_lot_storage_lot ON lot_storage(lot_id, end_date);
CREATE INDEX idx_lot_storage_unit ON lot_storage(storage_unit_id, end_date);
-- Every open placement of a lot with what it holds, read without the table (the kept rows of the
-- placements, the lot balances and the placement views).
CREATE INDEX IF NOT EXISTS idx_lot_storage_open_lot ON lot_storage(lot_id, end_date, id, storage_unit_id, quantity, start_date) WHERE end_date IS NULL;

-- What the movements of each lot add up to, kept by the triggers below in the same statement
-- that writes a movement or a placement, so that the views over every lot read one row per lot
-- instead of every movement. Each column is its reader's sum over the lot's movements added in the
-- order they were written (by id): a new movement adds its own quantity to the row, so the cost of
-- a write does not grow with the lot; a deleted or changed movement has the lot added up again in
-- that order, to the last bit. A writer that deletes many movements of a lot at once holds the lot
-- in balance_holds for that statement (the triggers then leave its row alone) and adds it up once
-- after, in the same transaction. A lot without movements has no row.
-- incoming: its 'incoming' quantities; stock: the lot stock; warehouse_*: the warehouse view's
-- in, out and available; dashboard_available: the dashboard's formula, dashboard_in less
-- dashboard_out (its two sums, kept apart so that each can be added to); placed: the sum of its
-- open placements in id order (NULL without any; a new open placement adds its quantity); food_id
-- and lot_type follow the lot.
CREATE TABLE IF NOT EXISTS lot_balances (
    lot_id               INTEGER PRIMARY KEY,
    food_id              INTEGER,
    lot_type             TEXT,
    incoming             REAL,
    stock                REAL,
    warehouse_in         REAL,
    warehouse_out        REAL,
    warehouse_available  REAL,
    dashboard_available  REAL,
    placed               REAL,
    dashboard_in         REAL,
    dashboard_out        REAL
);
CREATE INDEX IF NOT EXISTS idx_lot_balances_food ON lot_balances(lot_type, food_id, lot_id, warehouse_in, warehouse_out, warehouse_available);
CREATE INDEX IF NOT EXISTS idx_lot_balances_awaiting ON lot_balances(lot_id) WHERE lot_type = 'incoming' AND incoming > 0 AND stock > 0 AND ROUND(stock - COALESCE(placed, 0.0), 6) > 0;
CREATE INDEX IF NOT EXISTS idx_lot_balances_in_stock ON lot_balances(lot_id, food_id, dashboard_available) WHERE dashboard_available > 0;
CREATE TABLE IF NOT EXISTS balance_holds (
    lot_id  INTEGER PRIMARY KEY
);
CREATE TRIGGER IF NOT EXISTS lot_balances_movement_insert AFTER INSERT ON inventory_movements BEGIN
    UPDATE lot_balances SET incoming = incoming + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity ELSE 0 END), stock = stock + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity WHEN 'sale' THEN -NEW.quantity WHEN 'production_input' THEN -NEW.quantity WHEN 'waste' THEN -NEW.quantity ELSE 0 END), warehouse_in = warehouse_in + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity ELSE 0.00 END), warehouse_out = warehouse_out + (CASE NEW.movement_type WHEN 'sale' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity ELSE 0.00 END), warehouse_available = warehouse_available + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity ELSE -NEW.quantity END), dashboard_in = dashboard_in + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN NEW.quantity ELSE 0 END), dashboard_out = dashboard_out + (CASE NEW.movement_type WHEN 'sale' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'return' THEN NEW.quantity ELSE 0 END), dashboard_available = (dashboard_in + (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN NEW.quantity ELSE 0 END)) - (dashboard_out + (CASE NEW.movement_type WHEN 'sale' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'return' THEN NEW.quantity ELSE 0 END)) WHERE lot_id = NEW.lot_id;
    INSERT INTO lot_balances (lot_id, food_id, lot_type, incoming, stock, warehouse_in, warehouse_out, warehouse_available, dashboard_available, placed, dashboard_in, dashboard_out) SELECT NEW.lot_id, l.food_id, l.lot_type, CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity ELSE 0 END, CAST(CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity WHEN 'sale' THEN -NEW.quantity WHEN 'production_input' THEN -NEW.quantity WHEN 'waste' THEN -NEW.quantity ELSE 0 END AS REAL), CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity ELSE 0.00 END, CASE NEW.movement_type WHEN 'sale' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity ELSE 0.00 END, CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'return' THEN NEW.quantity WHEN 'adjustment' THEN NEW.quantity ELSE -NEW.quantity END, (CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN NEW.quantity ELSE 0 END) - (CASE NEW.movement_type WHEN 'sale' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'return' THEN NEW.quantity ELSE 0 END), (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = NEW.lot_id AND ls.end_date IS NULL), CASE NEW.movement_type WHEN 'incoming' THEN NEW.quantity WHEN 'production_output' THEN NEW.quantity ELSE 0 END, CASE NEW.movement_type WHEN 'sale' THEN NEW.quantity WHEN 'waste' THEN NEW.quantity WHEN 'production_input' THEN NEW.quantity WHEN 'return' THEN NEW.quantity ELSE 0 END FROM (SELECT 1) LEFT JOIN lots l ON l.id = NEW.lot_id WHERE NOT EXISTS (SELECT 1 FROM lot_balances b WHERE b.lot_id = NEW.lot_id);
END;
CREATE TRIGGER IF NOT EXISTS lot_balances_movement_delete AFTER DELETE ON inventory_movements WHEN NOT EXISTS (SELECT 1 FROM balance_holds h WHERE h.lot_id = OLD.lot_id) BEGIN
    DELETE FROM lot_balances WHERE lot_id = OLD.lot_id;
    INSERT INTO lot_balances (lot_id, food_id, lot_type, incoming, stock, warehouse_in, warehouse_out, warehouse_available, dashboard_available, placed, dashboard_in, dashboard_out) SELECT s.lot_id, s.food_id, s.lot_type, s.incoming, CAST(COALESCE(s.stock, 0.0) AS REAL), s.warehouse_in, s.warehouse_out, s.warehouse_available, s.dashboard_in - s.dashboard_out, (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = s.lot_id AND ls.end_date IS NULL), s.dashboard_in, s.dashboard_out FROM (SELECT m.lot_id, l.food_id, l.lot_type, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity ELSE 0 END) OVER w AS incoming, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity WHEN 'production_output' THEN m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment' THEN m.quantity WHEN 'sale' THEN -m.quantity WHEN 'production_input' THEN -m.quantity WHEN 'waste' THEN -m.quantity ELSE 0 END) OVER w AS stock, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment' THEN m.quantity ELSE 0.00 END) OVER w AS warehouse_in, SUM(CASE m.movement_type WHEN 'sale' THEN m.quantity WHEN 'production_input' THEN m.quantity WHEN 'waste' THEN m.quantity ELSE 0.00 END) OVER w AS warehouse_out, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment' THEN m.quantity ELSE -m.quantity END) OVER w AS warehouse_available, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity WHEN 'production_output' THEN m.quantity ELSE 0 END) OVER w AS dashboard_in, SUM(CASE m.movement_type WHEN 'sale' THEN m.quantity WHEN 'waste' THEN m.quantity WHEN 'production_input' THEN m.quantity WHEN 'return' THEN m.quantity ELSE 0 END) OVER w AS dashboard_out, LEAD(m.id) OVER w AS next_id FROM inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id WHERE m.lot_id = OLD.lot_id WINDOW w AS (PARTITION BY m.lot_id ORDER BY m.id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)) s WHERE s.next_id IS NULL;
END;
CREATE TRIGGER IF NOT EXISTS lot_balances_movement_update AFTER UPDATE OF lot_id, movement_type, quantity ON inventory_movements WHEN NOT EXISTS (SELECT 1 FROM balance_holds h WHERE h.lot_id IN (OLD.lot_id, NEW.lot_id)) BEGIN
    DELETE FROM lot_balances WHERE lot_id IN (OLD.lot_id, NEW.lot_id);
    INSERT INTO lot_balances (lot_id, food_id, lot_type, incoming, stock, warehouse_in, warehouse_out, warehouse_available, dashboard_available, placed, dashboard_in, dashboard_out) SELECT s.lot_id, s.food_id, s.lot_type, s.incoming, CAST(COALESCE(s.stock, 0.0) AS REAL), s.warehouse_in, s.warehouse_out, s.warehouse_available, s.dashboard_in - s.dashboard_out, (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = s.lot_id AND ls.end_date IS NULL), s.dashboard_in, s.dashboard_out FROM (SELECT m.lot_id, l.food_id, l.lot_type, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity ELSE 0 END) OVER w AS incoming, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity WHEN 'production_output' THEN m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment' THEN m.quantity WHEN 'sale' THEN -m.quantity WHEN 'production_input' THEN -m.quantity WHEN 'waste' THEN -m.quantity ELSE 0 END) OVER w AS stock, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment' THEN m.quantity ELSE 0.00 END) OVER w AS warehouse_in, SUM(CASE m.movement_type WHEN 'sale' THEN m.quantity WHEN 'production_input' THEN m.quantity WHEN 'waste' THEN m.quantity ELSE 0.00 END) OVER w AS warehouse_out, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity WHEN 'return' THEN m.quantity WHEN 'adjustment' THEN m.quantity ELSE -m.quantity END) OVER w AS warehouse_available, SUM(CASE m.movement_type WHEN 'incoming' THEN m.quantity WHEN 'production_output' THEN m.quantity ELSE 0 END) OVER w AS dashboard_in, SUM(CASE m.movement_type WHEN 'sale' THEN m.quantity WHEN 'waste' THEN m.quantity WHEN 'production_input' THEN m.quantity WHEN 'return' THEN m.quantity ELSE 0 END) OVER w AS dashboard_out, LEAD(m.id) OVER w AS next_id FROM inventory_movements m LEFT JOIN lots l ON l.id = m.lot_id WHERE m.lot_id IN (OLD.lot_id, NEW.lot_id) WINDOW w AS (PARTITION BY m.lot_id ORDER BY m.id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)) s WHERE s.next_id IS NULL;
END;
CREATE TRIGGER IF NOT EXISTS lot_balances_placement_insert AFTER INSERT ON lot_storage BEGIN
    UPDATE lot_balances SET placed = COALESCE(placed + NEW.quantity, NEW.quantity) WHERE lot_id = NEW.lot_id AND NEW.end_date IS NULL;
END;
CREATE TRIGGER IF NOT EXISTS lot_balances_placement_delete AFTER DELETE ON lot_storage BEGIN
    UPDATE lot_balances SET placed = (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = OLD.lot_id AND ls.end_date IS NULL) WHERE lot_id = OLD.lot_id;
END;
CREATE TRIGGER IF NOT EXISTS lot_balances_placement_update AFTER UPDATE OF lot_id, quantity, end_date ON lot_storage BEGIN
    UPDATE lot_balances SET placed = (SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = lot_balances.lot_id AND ls.end_date IS NULL) WHERE lot_id IN (OLD.lot_id, NEW.lot_id);
END;
CREATE TRIGGER IF NOT EXISTS lot_balances_lot_update AFTER UPDATE OF food_id, lot_type ON lots BEGIN
    UPDATE lot_balances SET food_id = NEW.food_id, lot_type = NEW.lot_type WHERE lot_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS lot_balances_lot_delete AFTER DELETE ON lots BEGIN
    DELETE FROM lot_balances WHERE lot_id = OLD.id;
END;
-- The received lots' warehouse in, out and available of each food added up in lot order up to
-- through_lot_id; a change to a lot it holds deletes the row, and the start computes it again.
CREATE TABLE IF NOT EXISTS food_balances (
    food_id              INTEGER PRIMARY KEY,
    through_lot_id       INTEGER NOT NULL,
    lots                 INTEGER NOT NULL,
    warehouse_in         REAL,
    warehouse_out        REAL,
    warehouse_available  REAL
);
CREATE TRIGGER IF NOT EXISTS food_balances_lot_insert AFTER INSERT ON lot_balances BEGIN
    DELETE FROM food_balances WHERE food_id = NEW.food_id AND through_lot_id >= NEW.lot_id;
END;
CREATE TRIGGER IF NOT EXISTS food_balances_lot_delete AFTER DELETE ON lot_balances BEGIN
    DELETE FROM food_balances WHERE food_id = OLD.food_id AND through_lot_id >= OLD.lot_id;
END;
CREATE TRIGGER IF NOT EXISTS food_balances_lot_update AFTER UPDATE OF lot_id, food_id, lot_type, warehouse_in, warehouse_out, warehouse_available ON lot_balances BEGIN
    DELETE FROM food_balances WHERE food_id IN (OLD.food_id, NEW.food_id) AND through_lot_id >= MIN(OLD.lot_id, NEW.lot_id);
END;
-- The lots in stock (a dashboard stock above 0) added up in lot order up to through_lot_id: scope
-- 0 every such lot, scope 1 those of one food category; a change to a lot they hold deletes the rows
-- through it, a change to the foods' categories deletes them all, and the home page keeps new ones.
CREATE TABLE IF NOT EXISTS stock_sums (
    through_lot_id  INTEGER NOT NULL,
    scope           INTEGER NOT NULL,
    category_id     INTEGER,
    lots            INTEGER NOT NULL,
    quantity        REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_stock_sums_through ON stock_sums(through_lot_id);
CREATE TRIGGER IF NOT EXISTS stock_sums_lot_insert AFTER INSERT ON lot_balances BEGIN
    DELETE FROM stock_sums WHERE through_lot_id >= NEW.lot_id;
END;
CREATE TRIGGER IF NOT EXISTS stock_sums_lot_delete AFTER DELETE ON lot_balances BEGIN
    DELETE FROM stock_sums WHERE through_lot_id >= OLD.lot_id;
END;
CREATE TRIGGER IF NOT EXISTS stock_sums_lot_update AFTER UPDATE OF lot_id, food_id, dashboard_available ON lot_balances WHEN OLD.lot_id IS NOT NEW.lot_id OR OLD.food_id IS NOT NEW.food_id OR OLD.dashboard_available IS NOT NEW.dashboard_available BEGIN
    DELETE FROM stock_sums WHERE through_lot_id >= MIN(OLD.lot_id, NEW.lot_id);
END;
CREATE TRIGGER IF NOT EXISTS stock_sums_food_update AFTER UPDATE OF id, category_id ON foods WHEN OLD.id IS NOT NEW.id OR OLD.category_id IS NOT NEW.category_id BEGIN
    DELETE FROM stock_sums;
END;
CREATE TRIGGER IF NOT EXISTS stock_sums_food_delete AFTER DELETE ON foods BEGIN
    DELETE FROM stock_sums;
END;
CREATE TRIGGER IF NOT EXISTS stock_sums_category_update AFTER UPDATE OF id ON food_categories WHEN OLD.id IS NOT NEW.id BEGIN
    DELETE FROM stock_sums;
END;
CREATE TRIGGER IF NOT EXISTS stock_sums_category_delete AFTER DELETE ON food_categories BEGIN
    DELETE FROM stock_sums;
END;
-- The rows of the by-unit placement view, their index and the triggers that keep them: the build puts
-- the statements of db/placement_rows_sql.h (their one copy, which says how they are kept) here.
-- @text placement_rows
