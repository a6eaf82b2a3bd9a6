#!/usr/bin/env bash
# Gastronomy: get_menus on 200 menus of 25 dishes and get_dishes_with_cost on 2,000 recipes
# (8 ingredient rows each among 500 foods, four in five priced) through the dispatcher
# (build/mirelva_bench, BM_Gastronomy_*), beside the same statements in the sqlite3 shell on the
# same file; and a plan of 20 dishes produced on a synthetic kitchen of ten years
# (BM_Kitchen_ProduceDishes20, on a transaction that is rolled back): a kitchen generated into a
# temporary folder at KITCHEN_SCALE (0.1), or the writable kitchen file given as argument (never a
# file others read: the production takes the write lock).
# Usage: bench/gastronomy_vs_shell.sh [KITCHEN_DB]. Run from the repository root after a build.
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DB="$WORK/gastronomy.db"
cp "$BUILD/src/db/mirelva-empty-db.sqlite3" "$DB"
sqlite3 "$DB" <<'SQL'
PRAGMA foreign_keys = ON;
BEGIN;
INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight');
INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Fornitore');
INSERT INTO users (nick_name, first_name, last_name, role, password_hash) VALUES ('bench', 'B', 'B', 'admin', 'x');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, purchase_price)
  SELECT '', 'Alimento ' || i, 1, 1, 1, CASE WHEN i % 5 = 0 THEN NULL ELSE (i % 37) * 0.35 + 0.2 END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO recipe (identifier, name, default_unit_of_measure_id, porzioni, sale_price, categoria_menu_id,
                    tecnica_cottura_id)
  SELECT 'R' || i, 'Ricetta ' || ((i * 7919) % 2000), 1, CASE WHEN i % 6 = 0 THEN NULL ELSE i % 9 END,
         CASE WHEN i % 4 = 0 THEN NULL ELSE 6 + (i % 20) END, 1 + i % 8, 1 + i % 9 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 15999)
INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) SELECT 1 + i / 8, 1 + (i * 13) % 500, 0.05 + (i % 11) * 0.1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO menus (name, menu_type, description, valid_from, active, created_by)
  SELECT 'Menù ' || ((i * 37) % 200), 'carta', 'Menù di prova', '2026-01-01', i % 10 <> 0, 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
INSERT INTO menu_items (menu_id, recipe_id, menu_category_id, sort_order, portion_price, notes)
  SELECT 1 + i / 25, 1 + (i * 17) % 2000, 1 + i % 7, i % 5, CASE WHEN i % 3 = 0 THEN NULL ELSE 4 + i % 9 END, NULL FROM n;
COMMIT;
SQL

KITCHEN="${1:-$WORK/kitchen.db}"
if [[ -z "${1:-}" ]]; then
  "$BUILD/mirelva_kitchen" "$BUILD/src/db/mirelva-empty-db.sqlite3" "$KITCHEN" --scale "${KITCHEN_SCALE:-0.1}"
fi
MIRELVA_GASTRONOMY_DB="$DB" MIRELVA_KITCHEN_DB="$KITCHEN" "$BUILD/mirelva_bench" \
  --benchmark_filter='BM_Kitchen_ProduceDishes20|BM_Gastronomy_' --benchmark_repetitions="${REPS:-5}" \
  --benchmark_report_aggregates_only=true

MENUS="SELECT id, name, menu_type, description, notes, valid_from, valid_to, active, created_at FROM menus ORDER BY active DESC, name;"
ITEMS=""
for id in $(sqlite3 "$DB" "SELECT id FROM menus ORDER BY active DESC, name"); do
  ITEMS+="SELECT mi.id, mi.recipe_id, r.name AS recipe_name, mi.menu_category_id, mc.name AS menu_category_name, mi.sort_order, mi.portion_price, mi.notes FROM menu_items mi JOIN recipe r ON r.id = mi.recipe_id LEFT JOIN menu_categories mc ON mc.id = mi.menu_category_id WHERE mi.menu_id = $id ORDER BY mi.menu_category_id, mi.sort_order, mi.id;"
done
DISHES="SELECT r.id AS recipe_id, r.name, mc.name AS menu_category_name, ct.name AS technique_name, r.porzioni AS servings, r.sale_price, CAST(COALESCE(SUM(rf.food_quantity * COALESCE(f.purchase_price, 0)), 0) AS REAL) AS dish_cost FROM recipe r LEFT JOIN recipe_foods rf ON rf.recipe_id = r.id LEFT JOIN foods f ON f.id = rf.food_id LEFT JOIN menu_categories mc ON mc.id = r.categoria_menu_id LEFT JOIN cooking_techniques ct ON ct.id = r.tecnica_cottura_id GROUP BY r.id ORDER BY r.name;"

# One shell session runs the statements N times in JSON mode (output to /dev/null); a session
# running a bare SELECT as often is taken off, so that the start of the shell does not count.
session_ns() {
  local sql="$1" n="$2" s e
  s=$(date +%s%N)
  { echo ".mode json"; echo ".output /dev/null"; for _ in $(seq "$n"); do echo "$sql"; done; } | sqlite3 "$DB"
  e=$(date +%s%N)
  echo $((e - s))
}
best_of_5() {
  local sql="$1" n="$2" best="" t
  for _ in 1 2 3 4 5; do
    t=$(( $(session_ns "$sql" "$n") - $(session_ns "SELECT 1;" "$n") ))
    if [[ -z "$best" || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}
awk -v ns="$(best_of_5 "$MENUS$ITEMS" 20)" 'BEGIN { printf "sqlite3 shell, get_menus (list + 200 item queries): %.3f ms per call (best of 5 sessions of 20)\n", ns / 20 / 1e6 }'
awk -v ns="$(best_of_5 "$DISHES" 20)" 'BEGIN { printf "sqlite3 shell, get_dishes_with_cost: %.3f ms per call (best of 5 sessions of 20)\n", ns / 20 / 1e6 }'
