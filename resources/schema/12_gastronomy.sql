-- Gastronomy: menus and their dishes. Dishes are recipes; courses are menu_categories.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql):
-- * menu_items.menu_id: declared; menus are deleted softly, and an update replaces the items of
--   its own menu.
-- * menu_items.recipe_id: no key. A recipe is deleted while the menu items that name it stay;
--   such items are no longer listed.
-- * menu_items.menu_category_id: no key. An item is stored with the course id it was sent with,
--   and one whose course names no row is listed with an empty course name.
-- * created_by, updated_by: the acting user.

CREATE TABLE menus (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    name         TEXT NOT NULL,
    menu_type    TEXT NOT NULL,
    description  TEXT,
    notes        TEXT,
    valid_from   TEXT,
    valid_to     TEXT,
    active       INTEGER NOT NULL DEFAULT 1,
    created_by   INTEGER REFERENCES users(id),
    created_at   TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    updated_by   INTEGER REFERENCES users(id),
    updated_at   TEXT
);
CREATE INDEX idx_menus_list ON menus(active, name);

CREATE TABLE menu_items (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    menu_id           INTEGER NOT NULL REFERENCES menus(id),
    recipe_id         INTEGER NOT NULL,
    menu_category_id  INTEGER NOT NULL,
    sort_order        INTEGER NOT NULL DEFAULT 0,
    portion_price     REAL,
    notes             TEXT
);
CREATE INDEX idx_menu_items_menu ON menu_items(menu_id, menu_category_id, sort_order);
CREATE INDEX idx_menu_items_recipe ON menu_items(recipe_id);
CREATE INDEX idx_menu_items_category ON menu_items(menu_category_id);
