-- Registries: companies, food categories, units of measure, foods, allergens and their links,
-- issue categories and issue types.
--
-- Foreign keys, table by table (every connection enforces them):
-- * created_by / updated_by name the user who acted. The core fills them only with the
--   logged-in user or the owner of a LAN token, and users are switched off, never deleted, so
--   they reference users(id).
-- * companies: no outgoing key besides created_by. Rows of other subsystems point at it (lots,
--   sales, delivery documents, foods), so a company still in use cannot be deleted.
-- * foods.default_unit_of_measure_id, foods.category_id, foods.producer_id: declared, so a unit,
--   a category or a producer that foods still name cannot be deleted.
-- * foods.source_recipe_id: no key. A recipe may be deleted while the product it made stays
--   (only recipes with production batches are kept), which leaves an id naming no recipe.
-- * units_of_measure.base_unit_id: declared on the table itself.
-- * food_allergens: both sides declared; one row per pair (a repeated pair is refused).
-- * issue_types.issue_category_id: declared. Categories are only switched off (active = 0),
--   never deleted, so the key never blocks a delete; an id naming no category is refused.
--
-- Timestamps written by the database are local time, "%Y-%m-%d %H:%M:%S".

CREATE TABLE companies (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    company_type  TEXT NOT NULL,
    legal_name    TEXT NOT NULL,
    vat_number    TEXT,
    tax_code      TEXT,
    address       TEXT,
    city          TEXT,
    postal_code   TEXT,
    province      TEXT,
    country       TEXT,
    phone         TEXT,
    email         TEXT,
    pec           TEXT,
    notes         TEXT,
    created_by    INTEGER REFERENCES users(id),
    created_at    TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    updated_at    TEXT
);
CREATE INDEX idx_companies_legal_name ON companies(legal_name);
CREATE INDEX idx_companies_type_name ON companies(company_type, legal_name);
-- The import's duplicate test compares VAT numbers without the blanks around them.
CREATE INDEX idx_companies_vat_trimmed ON companies(trim(vat_number, char(32, 9, 10, 11, 12, 13)));

-- Read-only catalogue. Own production looks up "food" and "semi-food" by name; the receiving
-- page files new foods under id 1.
CREATE TABLE food_categories (
    id           INTEGER PRIMARY KEY,
    name         TEXT NOT NULL,
    description  TEXT
);
INSERT INTO food_categories (id, name, description) VALUES
    (1, 'food', 'Alimento'),
    (2, 'semi-food', 'Semilavorato');

CREATE TABLE units_of_measure (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    code               TEXT NOT NULL,
    name               TEXT NOT NULL,
    symbol             TEXT NOT NULL,
    unit_type          TEXT NOT NULL,
    base_unit_id       INTEGER REFERENCES units_of_measure(id),
    conversion_factor  REAL,
    decimal_places     INTEGER NOT NULL DEFAULT 2,
    active             INTEGER NOT NULL DEFAULT 1,
    created_at         TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_units_of_measure_list ON units_of_measure(active, name, unit_type);
-- The reference units a food business weighs, pours and counts in, so that a new database can
-- record its first delivery. They are ordinary rows: the user may add, hide or delete them.
INSERT INTO units_of_measure (id, code, name, symbol, unit_type, decimal_places) VALUES
    (1, 'kg', 'Chilogrammo', 'kg', 'weight', 3),
    (2, 'pz', 'Pezzo', 'pz', 'count', 0),
    (3, 'g', 'Grammo', 'g', 'weight', 0),
    (4, 'l', 'Litro', 'l', 'volume', 3),
    (5, 'ml', 'Millilitro', 'ml', 'volume', 0);

-- The column order is part of the contract: one read maps the row by position.
CREATE TABLE foods (
    id                          INTEGER PRIMARY KEY AUTOINCREMENT,
    food_uuid                   TEXT,
    gtin                        TEXT NOT NULL,
    name                        TEXT NOT NULL,
    default_unit_of_measure_id  INTEGER REFERENCES units_of_measure(id),
    category_id                 INTEGER REFERENCES food_categories(id),
    producer_id                 INTEGER REFERENCES companies(id),
    description                 TEXT,
    country                     TEXT,
    shelf_life_days             INTEGER,
    storage_min_temp            REAL,
    storage_max_temp            REAL,
    internal_production         INTEGER NOT NULL DEFAULT 0,
    purchase_price              REAL,
    active                      INTEGER NOT NULL DEFAULT 1,
    created_at                  TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by                  INTEGER REFERENCES users(id),
    source_recipe_id            INTEGER
);
CREATE INDEX idx_foods_gtin ON foods(gtin);
-- The food edit's barcode check compares barcodes without the blanks around them.
CREATE INDEX idx_foods_gtin_trimmed ON foods(trim(gtin, char(32, 9, 10, 11, 12, 13)));
CREATE INDEX idx_foods_name ON foods(name);
CREATE INDEX idx_foods_producer ON foods(producer_id);
CREATE INDEX idx_foods_source_recipe ON foods(source_recipe_id);

-- Fixed catalogue: the fourteen allergens of Annex II of Regulation (EU) 1169/2011.
CREATE TABLE allergens (
    id        INTEGER PRIMARY KEY,
    name      TEXT NOT NULL,
    category  TEXT NOT NULL,
    note      TEXT
);
INSERT INTO allergens (id, name, category, note) VALUES
    (1,  'Glutine', 'Cereali', 'Cereali contenenti glutine (grano, segale, orzo, avena, farro, kamut) e prodotti derivati'),
    (2,  'Crostacei', 'Prodotti ittici', 'Crostacei e prodotti a base di crostacei'),
    (3,  'Uova', 'Prodotti di origine animale', 'Uova e prodotti a base di uova'),
    (4,  'Pesce', 'Prodotti ittici', 'Pesce e prodotti a base di pesce'),
    (5,  'Arachidi', 'Frutta a guscio e semi', 'Arachidi e prodotti a base di arachidi'),
    (6,  'Soia', 'Legumi', 'Soia e prodotti a base di soia'),
    (7,  'Latte', 'Prodotti di origine animale', 'Latte e prodotti a base di latte, incluso il lattosio'),
    (8,  'Frutta a guscio', 'Frutta a guscio e semi', 'Mandorle, nocciole, noci, anacardi, noci pecan, noci del Brasile, pistacchi, noci macadamia e prodotti derivati'),
    (9,  'Sedano', 'Vegetali', 'Sedano e prodotti a base di sedano'),
    (10, 'Senape', 'Vegetali', 'Senape e prodotti a base di senape'),
    (11, 'Semi di sesamo', 'Frutta a guscio e semi', 'Semi di sesamo e prodotti a base di semi di sesamo'),
    (12, 'Anidride solforosa e solfiti', 'Additivi', 'In concentrazioni superiori a 10 mg/kg o 10 mg/litro, espressi come SO2'),
    (13, 'Lupini', 'Legumi', 'Lupini e prodotti a base di lupini'),
    (14, 'Molluschi', 'Prodotti ittici', 'Molluschi e prodotti a base di molluschi');

CREATE TABLE food_allergens (
    food_id      INTEGER NOT NULL REFERENCES foods(id),
    allergen_id  INTEGER NOT NULL REFERENCES allergens(id),
    PRIMARY KEY (food_id, allergen_id)
);
CREATE INDEX idx_food_allergens_allergen ON food_allergens(allergen_id);

-- Codes are stored trimmed and unique; rows are switched off (active = 0), never deleted.
CREATE TABLE issue_categories (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    code         TEXT NOT NULL UNIQUE,
    name         TEXT NOT NULL,
    description  TEXT,
    active       INTEGER NOT NULL DEFAULT 1,
    created_at   TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by   INTEGER REFERENCES users(id),
    updated_at   TEXT,
    updated_by   INTEGER REFERENCES users(id)
);

CREATE TABLE issue_types (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    issue_category_id  INTEGER NOT NULL REFERENCES issue_categories(id),
    code               TEXT NOT NULL UNIQUE,
    name               TEXT NOT NULL,
    description        TEXT,
    severity_default   TEXT,
    active             INTEGER NOT NULL DEFAULT 1,
    created_at         TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by         INTEGER REFERENCES users(id),
    updated_at         TEXT,
    updated_by         INTEGER REFERENCES users(id)
);
CREATE INDEX idx_issue_types_category ON issue_types(issue_category_id);
