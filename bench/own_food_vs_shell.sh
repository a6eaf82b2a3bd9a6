#!/usr/bin/env bash
# Recipes and own production on the ten-year kitchen: each command through the dispatcher
# (build/mirelva_bench, BM_Kitchen_*) beside the same statements run by `sqlite3 -json` on the same
# file, output to /dev/null. Usage: bench/own_food_vs_shell.sh KITCHEN_DB [benchmark filter]
# Run from the repository root after a build. The kitchen file is only read: the production is
# made on a transaction that is rolled back, and the shell replays its statements (traced from
# one run) between BEGIN IMMEDIATE and ROLLBACK. The productions use the recipe with identifier
# 'RBENCH' if the file has one (see bench/README.md), else the first recipe; quantity 5.
# REPS sets the repetitions (5).
set -euo pipefail
DB="$1"
FILTER="${2:-BM_Kitchen_}"
BUILD="${MIRELVA_BUILD_DIR:-build}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The food with the most own-production lots and the lot with the most movements.
FOOD=$(sqlite3 "$DB" "SELECT food_id FROM lots WHERE lot_type = 'internal' GROUP BY food_id ORDER BY COUNT(*) DESC, food_id LIMIT 1")
LOT=$(sqlite3 "$DB" "SELECT lot_id FROM inventory_movements GROUP BY lot_id ORDER BY COUNT(*) DESC, lot_id LIMIT 1")
export MIRELVA_BENCH_FOOD="$FOOD" MIRELVA_BENCH_LOT="$LOT"

MIRELVA_KITCHEN_DB="$DB" MIRELVA_TRACE_SQL="$WORK/production.sql" "$BUILD/mirelva_bench" --benchmark_filter="$FILTER" \
  --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true

shell_ms() {  # median of REPS (5) runs of a script, output to /dev/null
  local script="$1" t=()
  for _ in $(seq "${REPS:-5}"); do
    local s e
    s=$(date +%s%N); sqlite3 -json "$DB" < "$script" > /dev/null; e=$(date +%s%N)
    t+=($(( (e - s) / 1000 )))
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n "$(( (${REPS:-5} + 1) / 2 ))p" | awk '{printf "%.1f ms\n", $1 / 1000}'
}

# get_recipes: the list, every component, every allergen and the three lookups.
cat > "$WORK/recipes.sql" <<'SQL'
SELECT r.id, r.identifier, r.name, r.gtin, r.default_unit_of_measure_id, r.description, r.shelf_life_days, r.storage_min_temp, r.storage_max_temp, r.sale_price, COALESCE(um.name, '') AS um_name, COALESCE(um.symbol, '') AS um_symbol, r.maturazione_ore, r.pastorizzazione_celsius, r.idratazione_percentuale, r.lievitazione_ore, r.temperatura_forno_celsius, r.tipo_cottura_id, r.porzioni, r.categoria_menu_id, r.tecnica_cottura_id FROM recipe r LEFT JOIN units_of_measure um ON um.id = r.default_unit_of_measure_id ORDER BY r.name;
SELECT rf.id, rf.recipe_id, rf.food_id, rf.food_quantity, f.name AS food_name, f.gtin, f.default_unit_of_measure_id, um.name AS um_name, um.symbol AS um_symbol FROM recipe_foods rf JOIN foods f ON f.id = rf.food_id LEFT JOIN units_of_measure um ON um.id = f.default_unit_of_measure_id ORDER BY rf.recipe_id, f.name;
SELECT ra.recipe_id, ra.allergen_id, a.name FROM recipe_allergens ra JOIN allergens a ON a.id = ra.allergen_id ORDER BY ra.recipe_id, a.name;
SELECT id, name, description, sort_order FROM cooking_types ORDER BY sort_order, name;
SELECT id, name, description, sort_order FROM menu_categories ORDER BY sort_order, name;
SELECT id, name, description, sort_order FROM cooking_techniques ORDER BY sort_order, name;
SQL

# get_available_ingredients: every food, then per food its unit, its usable lots and its allergens.
STOCK="CAST(COALESCE(SUM(CASE WHEN im.movement_type IN ('incoming', 'production_output', 'return', 'adjustment') THEN im.quantity WHEN im.movement_type IN ('sale', 'production_input', 'waste') THEN -im.quantity ELSE 0 END), 0.0) AS REAL)"
{
  echo "SELECT id, food_uuid, gtin, name, default_unit_of_measure_id, category_id, producer_id, description, country, shelf_life_days, storage_min_temp, storage_max_temp, internal_production, purchase_price, active, created_at, created_by, source_recipe_id FROM foods ORDER BY name;"
  sqlite3 "$DB" "SELECT id || ' ' || COALESCE(default_unit_of_measure_id, 0) FROM foods ORDER BY name" |
    while read -r food unit; do
      echo "SELECT id, code, name, symbol, unit_type, base_unit_id, conversion_factor, decimal_places, active, created_at FROM units_of_measure WHERE id = $unit;"
      echo "SELECT l.id AS lot_id, l.number AS lot_number, NULLIF(l.expiration_date, '') AS expiration_date, $STOCK AS quantity_available, l.unit_of_measure_id AS unit_of_measure_id, um.symbol AS um_symbol FROM lots l JOIN inventory_movements im ON im.lot_id = l.id LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id WHERE l.food_id = $food AND l.status_id = (SELECT id FROM lot_status WHERE code = 'active') GROUP BY l.id HAVING quantity_available > 0 ORDER BY l.expiration_date ASC, l.number ASC;"
      echo "SELECT a.id, a.name, a.category, a.note FROM allergens a JOIN food_allergens fa ON fa.allergen_id = a.id WHERE fa.food_id = $food ORDER BY a.name;"
    done
} > "$WORK/ingredients.sql"

# calculate_production_requirements: the recipe, its components, each component's usable lots.
RECIPE=$(sqlite3 "$DB" "SELECT id FROM recipe ORDER BY identifier <> 'RBENCH', id LIMIT 1")
{
  echo "SELECT r.id, r.identifier, r.name, r.gtin, r.default_unit_of_measure_id, r.description, r.shelf_life_days, r.storage_min_temp, r.storage_max_temp, r.sale_price, COALESCE(um.name, '') AS um_name, COALESCE(um.symbol, '') AS um_symbol, r.maturazione_ore, r.pastorizzazione_celsius, r.idratazione_percentuale, r.lievitazione_ore, r.temperatura_forno_celsius, r.tipo_cottura_id, r.porzioni, r.categoria_menu_id, r.tecnica_cottura_id FROM recipe r LEFT JOIN units_of_measure um ON um.id = r.default_unit_of_measure_id WHERE r.id = $RECIPE;"
  echo "SELECT rf.id, rf.recipe_id, rf.food_id, rf.food_quantity, f.name AS food_name, f.gtin, f.default_unit_of_measure_id, um.name AS um_name, um.symbol AS um_symbol FROM recipe_foods rf JOIN foods f ON f.id = rf.food_id LEFT JOIN units_of_measure um ON um.id = f.default_unit_of_measure_id WHERE rf.recipe_id = $RECIPE ORDER BY f.name;"
  sqlite3 "$DB" "SELECT rf.food_id FROM recipe_foods rf JOIN foods f ON f.id = rf.food_id WHERE rf.recipe_id = $RECIPE ORDER BY f.name" |
    while read -r food; do
      echo "SELECT l.id AS lot_id, l.number AS lot_number, NULLIF(l.expiration_date, '') AS expiration_date, $STOCK AS quantity_available, l.unit_of_measure_id AS unit_of_measure_id, um.symbol AS um_symbol FROM lots l JOIN inventory_movements im ON im.lot_id = l.id LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id WHERE l.food_id = $food AND l.status_id = (SELECT id FROM lot_status WHERE code = 'active') GROUP BY l.id HAVING quantity_available > 0 ORDER BY l.expiration_date ASC, l.number ASC;"
    done
} > "$WORK/requirements.sql"

cat > "$WORK/history.sql" <<'SQL'
SELECT pb.id AS batch_id, pb.batch_code, pb.production_date, f.id AS food_id, f.name AS food_name, f.gtin AS food_gtin, pb.output_lot_id, l.number AS output_lot_number, im.quantity AS output_quantity, NULLIF(l.expiration_date, '') AS output_expiration_date, um.symbol AS um_symbol, pb.notes, pb.created_at FROM production_batches pb JOIN lots l ON l.id = pb.output_lot_id JOIN foods f ON f.id = l.food_id LEFT JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'production_output' LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id ORDER BY pb.created_at DESC, pb.id DESC;
SQL

# The views of own-production lots, as lot_repository and inventory_repository write them.
LSTOCK="(SELECT CAST(COALESCE(SUM(CASE WHEN stock_m.movement_type IN ('incoming', 'production_output', 'return', 'adjustment') THEN stock_m.quantity WHEN stock_m.movement_type IN ('sale', 'production_input', 'waste') THEN -stock_m.quantity ELSE 0 END), 0.0) AS REAL) FROM inventory_movements stock_m WHERE stock_m.lot_id = l.id)"
echo "WITH s AS MATERIALIZED (SELECT l.food_id, NULLIF(l.expiration_date, '') AS expiry, $LSTOCK AS stock FROM lots l WHERE l.lot_type = 'internal') SELECT f.id AS food_id, f.gtin, f.name AS food_name, f.default_unit_of_measure_id AS unit_of_measure_id, um.symbol AS um_symbol, fc.name AS food_category, COUNT(*) AS lots_count, CAST(COALESCE(SUM(s.stock), 0.0) AS REAL) AS total_quantity, MIN(CASE WHEN s.stock > 0 THEN s.expiry END) AS next_expiration FROM s JOIN foods f ON f.id = s.food_id LEFT JOIN units_of_measure um ON um.id = f.default_unit_of_measure_id LEFT JOIN food_categories fc ON fc.id = f.category_id GROUP BY f.id ORDER BY f.name, f.id;" > "$WORK/warehouse.sql"
echo "SELECT l.id AS lot_id, l.number AS lot_number, NULLIF(l.expiration_date, '') AS expiration_date, ROUND($LSTOCK, 2) AS available, um.symbol AS um_symbol, EXISTS (SELECT 1 FROM recall_lots rl WHERE rl.lot_id = l.id) AS recalled, COALESCE(l.status_id, 0) AS status_id, ls.code AS status_code FROM lots l LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id LEFT JOIN lot_status ls ON ls.id = l.status_id WHERE l.food_id = $FOOD AND l.lot_type = 'internal' ORDER BY NULLIF(l.expiration_date, '') IS NULL, NULLIF(l.expiration_date, ''), l.number;" > "$WORK/warehouse_lots.sql"
echo "SELECT m.id, m.lot_id, m.movement_type, m.quantity, m.movement_date, m.notes, um.symbol AS um_symbol, COALESCE(CASE WHEN m.movement_type IN ('production_output', 'production_input') THEN (SELECT pb.batch_code FROM production_batches pb WHERE pb.id = m.origin_id) WHEN m.movement_type = 'sale' THEN (SELECT s.document_number FROM sales s WHERE s.id = m.origin_id) WHEN m.movement_type = 'waste' AND m.notes = 'Decurtazione controllo qualità' THEN (SELECT qc.protocol_number FROM quality_control_lots qcl JOIN quality_controls qc ON qc.id = qcl.quality_control_id WHERE qcl.id = m.origin_id) END, '') AS origin_label FROM inventory_movements m LEFT JOIN units_of_measure um ON um.id = m.unit_of_measure_id WHERE m.lot_id = $LOT ORDER BY m.movement_date, m.id;" > "$WORK/movements.sql"
echo "SELECT l.id AS lot_id, l.number AS lot_number, NULLIF(l.expiration_date, '') AS expiration_date, CAST(ROUND(COALESCE((SELECT SUM(im.quantity) FROM inventory_movements im WHERE im.lot_id = l.id AND im.movement_type = 'production_output'), 0.0), 2) AS REAL) AS produced, um.symbol AS um_symbol FROM lots l LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id WHERE l.food_id = $FOOD AND l.lot_type = 'internal' ORDER BY NULLIF(l.expiration_date, '') IS NULL, NULLIF(l.expiration_date, ''), l.number;" > "$WORK/qc_lots.sql"

wants() { [[ "$FILTER" == "BM_Kitchen_" ]] || grep -qE "$1" <<< "$FILTER"; }
if wants 'Warehouse|LotMovements|QcLots'; then
  echo "food $FOOD, lot $LOT"
  echo "sqlite3 -json get_production_warehouse: $(shell_ms "$WORK/warehouse.sql")"
  echo "sqlite3 -json get_production_warehouse_lots: $(shell_ms "$WORK/warehouse_lots.sql")"
  echo "sqlite3 -json get_production_lot_movements: $(shell_ms "$WORK/movements.sql")"
  echo "sqlite3 -json get_production_qc_lots: $(shell_ms "$WORK/qc_lots.sql")"
fi
if wants 'ExecuteProduction|Requirements|History'; then
  [[ -s "$WORK/production.sql" ]] &&
    echo "sqlite3 -json execute_production ($(grep -c '' "$WORK/production.sql") statements, rolled back): $(shell_ms "$WORK/production.sql")"
  echo "sqlite3 -json calculate_production_requirements ($(grep -c '' "$WORK/requirements.sql") statements): $(shell_ms "$WORK/requirements.sql")"
  echo "sqlite3 -json get_production_history (1 statement): $(shell_ms "$WORK/history.sql")"
fi
if wants 'Recipes|Ingredients'; then
  echo "sqlite3 -json get_recipes (6 statements): $(shell_ms "$WORK/recipes.sql")"
  echo "sqlite3 -json get_available_ingredients ($(grep -c '' "$WORK/ingredients.sql") statements): $(shell_ms "$WORK/ingredients.sql")"
fi
