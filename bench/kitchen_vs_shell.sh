#!/usr/bin/env bash
# Page commands on the synthetic kitchen through the dispatcher (bench/kitchen_bench.cpp) beside
# the same statements run by `sqlite3 -json` on the same file.
#
#   bench/kitchen_vs_shell.sh [KITCHEN.db] [FILTER]
#
# Works on a copy of the kitchen (the source is only read). The copy's lot expiry dates are moved
# forward so that the kitchen's last day is today: the sale lookups then find the lots of the last
# days saleable, as in a kitchen in use. Run from the repository root after a build.
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
SRC="${1:-/tmp/kitchen.db}"
FILTER="${2:-BM_Kitchen}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DB="$WORK/kitchen.db"
sqlite3 "$SRC" ".backup '$DB'"
DAYS=$(sqlite3 "$DB" "SELECT CAST(julianday('now', 'localtime') - julianday(MAX(production_date)) AS INTEGER) FROM lots")
sqlite3 "$DB" "UPDATE lots SET expiration_date = date(expiration_date, '+$DAYS days') WHERE expiration_date <> ''"

# The lot graph: the descendant walk as recall_repository runs it, a fixed sample of 200 lots spread
# over the ids, and the lot with the most descendants among the 30 lots most used as ingredients.
walk() {  # the walk statement of lot $1; $2: the SELECT over it
  echo "WITH RECURSIVE descr(lot_id, depth) AS (SELECT $1, 0 UNION SELECT pb.output_lot_id, d.depth + 1 FROM descr d JOIN production_batch_ingredients pbi ON pbi.source_lot_id = d.lot_id JOIN production_batches pb ON pb.id = pbi.production_batch_id WHERE d.depth < 100 UNION SELECT lc.parent_lot_id, d.depth + 1 FROM descr d JOIN lot_components lc ON lc.component_lot_id = d.lot_id WHERE d.depth < 100) $2;"
}
WALK_SELECT="SELECT lot_id, MIN(depth) AS depth FROM descr GROUP BY lot_id ORDER BY depth ASC, lot_id ASC"
PREVIEW_SELECT=", walked AS (SELECT lot_id, MIN(depth) AS depth FROM descr GROUP BY lot_id) SELECT w.lot_id, l.number, f.name, l.id IS NULL OR f.id IS NULL FROM walked w LEFT JOIN lots l ON l.id = w.lot_id LEFT JOIN foods f ON f.id = l.food_id WHERE w.depth > 0 ORDER BY w.depth ASC, w.lot_id ASC"
SAMPLE=$(sqlite3 "$DB" "SELECT group_concat(id) FROM (SELECT id FROM lots ORDER BY (id * 2654435761) % 4294967296 LIMIT 200)")
LARGEST=0 MOST=0
for c in $(sqlite3 "$DB" "SELECT source_lot_id FROM production_batch_ingredients GROUP BY source_lot_id ORDER BY COUNT(*) DESC LIMIT 30"); do
  n=$(sqlite3 "$DB" "$(walk "$c" "SELECT COUNT(DISTINCT lot_id) FROM descr")")
  if (( n > MOST )); then MOST=$n LARGEST=$c; fi
done
echo "lot graph: largest walk from lot $LARGEST, $MOST lots (itself included)"

MIRELVA_KITCHEN_SAMPLE="$SAMPLE" MIRELVA_KITCHEN_LARGEST="$LARGEST" \
MIRELVA_KITCHEN_DB="$DB" MIRELVA_KITCHEN_WRITABLE=1 "$BUILD/mirelva_bench" --benchmark_filter="$FILTER" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"  # shell_ms
SHELL_MS_DECIMALS=2
STOCK="CAST(COALESCE(SUM(CASE WHEN im.movement_type IN ('incoming', 'production_output', 'return', 'adjustment') THEN im.quantity WHEN im.movement_type IN ('sale', 'production_input', 'waste') THEN -im.quantity ELSE 0 END), 0.0) AS REAL)"
FOOD=$(sqlite3 "$DB" "SELECT food_id FROM lots WHERE lot_type = 'internal' AND number LIKE 'L%' GROUP BY food_id ORDER BY COUNT(*) DESC LIMIT 1")
echo "sqlite3 -json (median of 9, process start included; 'SELECT 1' alone: $(shell_ms 'SELECT 1'))"
echo "get_sales: $(shell_ms "SELECT s.id, s.customer_id, c.legal_name AS customer_name, s.document_number, s.sale_date, sc.name AS sale_channel_name FROM sales s JOIN companies c ON c.id = s.customer_id LEFT JOIN sale_channels sc ON sc.id = s.sale_channel_id ORDER BY s.sale_date DESC, s.id DESC" "SELECT si.id, si.lot_id, l.number AS lot_number, f.name AS food_name, f.gtin, si.quantity, si.unit_of_measure_id, um.symbol AS um_symbol, si.sale_id FROM sale_items si JOIN lots l ON l.id = si.lot_id JOIN foods f ON f.id = l.food_id LEFT JOIN units_of_measure um ON um.id = si.unit_of_measure_id ORDER BY si.id")"
echo "get_saleable_foods: $(shell_ms "SELECT DISTINCT f.id AS food_id, f.gtin, f.name, f.default_unit_of_measure_id, um.symbol AS um_symbol FROM foods f JOIN lots l ON l.food_id = f.id LEFT JOIN units_of_measure um ON um.id = f.default_unit_of_measure_id WHERE l.lot_type = 'internal' AND l.number LIKE 'L%' AND l.expiration_date IS NOT NULL AND l.expiration_date >= date('now', 'localtime') ORDER BY f.name")"
echo "get_saleable_lots (food $FOOD): $(shell_ms "SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, $STOCK AS quantity_available, l.unit_of_measure_id, um.symbol AS um_symbol FROM lots l JOIN inventory_movements im ON im.lot_id = l.id LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id WHERE l.food_id = $FOOD AND l.lot_type = 'internal' AND l.number LIKE 'L%' AND l.expiration_date IS NOT NULL AND l.expiration_date >= date('now', 'localtime') GROUP BY l.id, l.number, l.expiration_date, l.unit_of_measure_id, um.symbol HAVING quantity_available > 0 ORDER BY l.expiration_date ASC, l.number ASC")"
echo "answer rows: sales $(sqlite3 "$DB" 'SELECT COUNT(*) FROM sales'), sale lines $(sqlite3 "$DB" 'SELECT COUNT(*) FROM sale_items'), saleable foods $(sqlite3 "$DB" "SELECT COUNT(DISTINCT food_id) FROM lots WHERE lot_type = 'internal' AND number LIKE 'L%' AND expiration_date >= date('now', 'localtime')"), lots of food $FOOD $(sqlite3 "$DB" "SELECT COUNT(*) FROM lots WHERE food_id = $FOOD")"

# The sample in one shell run (200 statements), per statement after the run of 'SELECT 1'.
SCRIPT_WALK="$WORK/walks.sql" SCRIPT_PREVIEW="$WORK/previews.sql"
: > "$SCRIPT_WALK"; : > "$SCRIPT_PREVIEW"
for id in ${SAMPLE//,/ }; do
  walk "$id" "$WALK_SELECT" >> "$SCRIPT_WALK"
  walk "$id" "$PREVIEW_SELECT" >> "$SCRIPT_PREVIEW"
done
per_statement() {  # median of 5 runs of a script of 200 statements, less the process start, per statement
  local t=()
  for _ in $(seq 5); do
    local s e
    s=$(date +%s%N); sqlite3 -json "$DB" < "$1" > /dev/null; e=$(date +%s%N)
    t+=($(( (e - s) / 1000 )))
  done
  local base
  base=$( { s=$(date +%s%N); sqlite3 -json "$DB" 'SELECT 1' > /dev/null; e=$(date +%s%N); echo $(( (e - s) / 1000 )); } )
  printf '%s\n' "${t[@]}" | sort -n | sed -n 3p | awk -v b="$base" '{printf "%.1f us\n", ($1 - b) / 200}'
}
echo "descendant walk, sample of 200: $(per_statement "$SCRIPT_WALK") per walk"
echo "descendants preview statement, sample of 200: $(per_statement "$SCRIPT_PREVIEW") per preview"
echo "descendant walk of lot $LARGEST: $(shell_ms "$(walk "$LARGEST" "$WALK_SELECT")")"
echo "descendants preview statement of lot $LARGEST: $(shell_ms "$(walk "$LARGEST" "$PREVIEW_SELECT")")"
