-- Recipes and own production: the process lookups, recipes with their components and allergens,
-- food compositions, and the production batches with the ingredient lots they consumed.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql):
-- * recipe: no key on the unit nor on the three process lookups. A recipe stores the ids its
--   payload carries without looking them up, and its reads answer a unit that is gone with empty
--   names and a lookup id that names no row with a null name. Menu items and foods
--   (source_recipe_id) that name a recipe carry no key: a recipe is deleted while they stay.
-- * recipe_foods, recipe_allergens: the recipe declared (its deletion removes both first, and an
--   update of an id with no row writes none). No key on food_id nor on allergen_id: they are
--   stored as sent, and the reads leave out a component whose food or an allergen that is gone.
-- * food_components: both foods declared. Nothing in the system writes this table.
-- * production_batches.output_lot_id and production_batch_ingredients: declared. The production
--   deletion removes ingredient rows, then the batch, then its output lot.
-- * created_by, updated_by, responsible_user_id: the acting user.

-- Read-only lookups of the recipe process parameters, listed by sort_order (a row without one
-- first) then name.
CREATE TABLE cooking_types (
    id           INTEGER PRIMARY KEY,
    name         TEXT NOT NULL,
    description  TEXT,
    sort_order   INTEGER DEFAULT 0
);
INSERT INTO cooking_types (id, name, description, sort_order) VALUES
    (1, 'Crudo', 'Preparazione senza cottura', 1),
    (2, 'Cotto', 'Cottura completa', 2),
    (3, 'Precotto', 'Cottura parziale, da completare prima del consumo', 3),
    (4, 'Rigenerato', 'Prodotto cotto, abbattuto e riportato in temperatura', 4),
    (5, 'Sottovuoto', 'Cottura in busta sottovuoto a bassa temperatura', 5);

-- Courses: also the categories of the dishes of menus.
CREATE TABLE menu_categories (
    id           INTEGER PRIMARY KEY,
    name         TEXT NOT NULL,
    description  TEXT,
    sort_order   INTEGER DEFAULT 0
);
INSERT INTO menu_categories (id, name, description, sort_order) VALUES
    (1, 'Antipasti', NULL, 1),
    (2, 'Primi piatti', NULL, 2),
    (3, 'Secondi piatti', NULL, 3),
    (4, 'Contorni', NULL, 4),
    (5, 'Pizze e focacce', NULL, 5),
    (6, 'Dolci', NULL, 6),
    (7, 'Bevande', NULL, 7);

CREATE TABLE cooking_techniques (
    id           INTEGER PRIMARY KEY,
    name         TEXT NOT NULL,
    description  TEXT,
    sort_order   INTEGER DEFAULT 0
);
INSERT INTO cooking_techniques (id, name, description, sort_order) VALUES
    (1, 'Al forno', NULL, 1),
    (2, 'Alla griglia', NULL, 2),
    (3, 'Fritto', NULL, 3),
    (4, 'Bollito', NULL, 4),
    (5, 'Al vapore', NULL, 5),
    (6, 'Brasato', NULL, 6),
    (7, 'In padella', NULL, 7),
    (8, 'Bassa temperatura', NULL, 8);

CREATE TABLE recipe (
    id                          INTEGER PRIMARY KEY AUTOINCREMENT,
    identifier                  TEXT NOT NULL,
    name                        TEXT NOT NULL,
    gtin                        TEXT NOT NULL DEFAULT '',
    default_unit_of_measure_id  INTEGER NOT NULL,
    description                 TEXT,
    shelf_life_days             INTEGER,
    storage_min_temp            REAL,
    storage_max_temp            REAL,
    sale_price                  REAL,
    maturazione_ore             REAL,
    pastorizzazione_celsius     REAL,
    idratazione_percentuale     REAL,
    lievitazione_ore            REAL,
    temperatura_forno_celsius   REAL,
    tipo_cottura_id             INTEGER,
    porzioni                    INTEGER,
    categoria_menu_id           INTEGER,
    tecnica_cottura_id          INTEGER,
    created_at                  TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by                  INTEGER REFERENCES users(id),
    updated_at                  TEXT,
    updated_by                  INTEGER REFERENCES users(id)
);
CREATE INDEX idx_recipe_name ON recipe(name);
CREATE INDEX idx_recipe_unit ON recipe(default_unit_of_measure_id);
CREATE INDEX idx_recipe_cooking_type ON recipe(tipo_cottura_id);
CREATE INDEX idx_recipe_menu_category ON recipe(categoria_menu_id);
CREATE INDEX idx_recipe_technique ON recipe(tecnica_cottura_id);

-- A component's quantity is per unit of the product, in the food's default unit.
CREATE TABLE recipe_foods (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    recipe_id      INTEGER NOT NULL REFERENCES recipe(id),
    food_id        INTEGER NOT NULL,
    food_quantity  REAL NOT NULL
);
CREATE INDEX idx_recipe_foods_recipe ON recipe_foods(recipe_id);
CREATE INDEX idx_recipe_foods_food ON recipe_foods(food_id);

CREATE TABLE recipe_allergens (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    recipe_id    INTEGER NOT NULL REFERENCES recipe(id),
    allergen_id  INTEGER NOT NULL
);
CREATE INDEX idx_recipe_allergens_recipe ON recipe_allergens(recipe_id, allergen_id);
CREATE INDEX idx_recipe_allergens_allergen ON recipe_allergens(allergen_id);

-- A food made of other foods; read when a food is deleted, written by nothing in the system.
CREATE TABLE food_components (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    parent_food_id     INTEGER NOT NULL REFERENCES foods(id),
    component_food_id  INTEGER NOT NULL REFERENCES foods(id)
);
CREATE INDEX idx_food_components_parent ON food_components(parent_food_id);
CREATE INDEX idx_food_components_component ON food_components(component_food_id);

-- Ids are never reused: movements keep the batch id as their origin.
CREATE TABLE production_batches (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    batch_code           TEXT NOT NULL,
    output_lot_id        INTEGER NOT NULL REFERENCES lots(id),
    production_date      TEXT NOT NULL,
    responsible_user_id  INTEGER REFERENCES users(id),
    notes                TEXT,
    created_at           TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_production_batches_output_lot ON production_batches(output_lot_id);
-- A production gives its batch a code no other batch has.
CREATE INDEX idx_production_batches_code ON production_batches(batch_code);
CREATE INDEX idx_production_batches_created ON production_batches(created_at);
CREATE INDEX idx_production_batches_date ON production_batches(production_date);

-- The ingredient lots of a batch; walked both ways by tracing (batch to lots, lot to batches).
CREATE TABLE production_batch_ingredients (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    production_batch_id  INTEGER NOT NULL REFERENCES production_batches(id),
    source_lot_id        INTEGER NOT NULL REFERENCES lots(id),
    quantity             REAL NOT NULL,
    unit_of_measure_id   INTEGER REFERENCES units_of_measure(id)
);
CREATE INDEX idx_production_batch_ingredients_batch ON production_batch_ingredients(production_batch_id, source_lot_id);
CREATE INDEX idx_production_batch_ingredients_lot ON production_batch_ingredients(source_lot_id, production_batch_id);
CREATE INDEX idx_production_batch_ingredients_unit ON production_batch_ingredients(unit_of_measure_id);
