#!/usr/bin/env bash
# The warehouse views, the placement views and one lot's stock on a generated kitchen, through
# the dispatcher (bench/stock_views_bench.cpp) beside the same SQL in `sqlite3 -json` on the
# same file. Run from the repository root after a build:
#   bench/stock_views_vs_shell.sh KITCHEN.db [ROUNDS]
# VIEWS="situation stock" runs only those views (the names of the shell statements below; the
# benchmark of a view is BM_StockViews_ followed by BENCH, e.g. BENCH=WarehouseSituation).
# The application opens its database for writing: give it a file of its own (a copy of
# /tmp/kitchen.db), not one that others read. Each shell figure is the median wall time of
# ROUNDS runs (default 3) of the statement in one session, rows written as JSON to /dev/null.
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
DB="$1"
ROUNDS="${2:-3}"
q() { sqlite3 "$DB" "$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"  # statement_ms

# Arguments: the purchased food with the most lots, unit 7, the received lot with the most
# movements among those the productions used most.
gtin=$(q "SELECT f.gtin FROM lots l JOIN foods f ON f.id = l.food_id WHERE l.lot_type = 'incoming'
          GROUP BY l.food_id ORDER BY COUNT(*) DESC, l.food_id LIMIT 1")
unit=7
lot=$(q "SELECT source_lot_id FROM production_batch_ingredients GROUP BY source_lot_id
         ORDER BY COUNT(*) DESC, source_lot_id LIMIT 1")
echo "arguments: gtin=$gtin unit=$unit lot=$lot; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# The statements the repositories run (src/repositories/inventory_repository.cpp,
# placement_repository.cpp, lot_repository.cpp), with the arguments bound by the shell.
IN="'incoming', 'return', 'adjustment'"
OUT="'sale', 'production_input', 'waste'"
ADD="'incoming', 'production_output', 'return', 'adjustment'"
situation="SELECT f.id, f.gtin, f.name, f.producer_id, p.legal_name, CAST(SUM(m.qin) AS REAL), CAST(SUM(m.qout) AS REAL),
  CAST(SUM(m.qavail) AS REAL) FROM (SELECT lot_id,
  SUM(CASE WHEN movement_type IN ($IN) THEN quantity ELSE 0.00 END) AS qin,
  SUM(CASE WHEN movement_type IN ($OUT) THEN quantity ELSE 0.00 END) AS qout,
  SUM(CASE WHEN movement_type IN ($IN) THEN quantity ELSE -quantity END) AS qavail
  FROM inventory_movements GROUP BY lot_id) m JOIN lots l ON l.id = m.lot_id JOIN foods f ON f.id = l.food_id
  JOIN companies p ON p.id = f.producer_id WHERE l.lot_type = 'incoming'
  GROUP BY f.id, f.gtin, f.name, f.producer_id, p.legal_name ORDER BY f.name"
detail="SELECT l.id, l.number, l.supplier_id, s.legal_name, m.movement_type, m.quantity, m.movement_date
  FROM inventory_movements m JOIN lots l ON l.id = m.lot_id JOIN foods f ON f.id = l.food_id
  JOIN companies s ON s.id = l.supplier_id WHERE f.gtin = '$gtin' AND l.lot_type = 'incoming'
  ORDER BY m.movement_date DESC, m.id DESC"
ALLOC="(SELECT SUM(x.quantity) FROM lot_storage x WHERE x.lot_id = l.id AND x.end_date IS NULL)"
placements() {  # $1: the allocated and to-allocate columns, $2: the unit condition
  echo "SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, l.food_id, l.supplier_id, f.gtin,
  f.name AS food_name, im.unit_of_measure_id, im.quantity AS received_quantity, $1, ls.id AS lot_storage_id,
  ls.quantity AS stored_quantity, ls.start_date, ls.end_date, su.id AS storage_unit_id, su.code,
  su.name AS storage_name, (SELECT GROUP_CONCAT(st.name, ', ') FROM storage_unit_type sut
  JOIN storage_types st ON st.id = sut.storage_type WHERE sut.storage_id = su.id) AS storage_type,
  su.min_temperature, su.max_temperature FROM lots l JOIN foods f ON f.id = l.food_id
  JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'incoming'
  LEFT JOIN lot_storage ls ON ls.lot_id = l.id AND ls.end_date IS NULL
  LEFT JOIN storage_units su ON su.id = ls.storage_unit_id WHERE l.lot_type = 'incoming'$2
  ORDER BY l.expiration_date, f.name, l.number, su.name"
}
all_placements=$(placements "COALESCE($ALLOC, 0.0) AS allocated_quantity,
  im.quantity - COALESCE($ALLOC, 0.0) AS quantity_to_allocate" "")
unit_placements=$(placements "CAST(COALESCE(CAST($ALLOC AS REAL), 0.0) AS REAL) AS allocated_quantity,
  CAST(im.quantity - COALESCE(CAST($ALLOC AS REAL), 0.0) AS REAL) AS quantity_to_allocate" \
  " AND ls.storage_unit_id = $unit AND su.id = $unit")
lot_by_id="SELECT id, lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date,
  unit_of_measure_id, temp_detected, temp_expected_min, temp_expected_max, notes, status_id, created_at,
  created_by FROM lots WHERE id = $lot"
stock="SELECT CAST(COALESCE(SUM(CASE WHEN m.movement_type IN ($ADD) THEN m.quantity
  WHEN m.movement_type IN ($OUT) THEN -m.quantity ELSE 0 END), 0.0) AS REAL) FROM inventory_movements m
  WHERE m.lot_id = $lot"

rows() { sqlite3 "$DB" "SELECT COUNT(*) FROM ($1)"; }

MIRELVA_KITCHEN_DB="$DB" MIRELVA_KITCHEN_GTIN="$gtin" MIRELVA_KITCHEN_UNIT="$unit" MIRELVA_KITCHEN_LOT="$lot" \
  "$BUILD/mirelva_bench" --benchmark_filter="^BM_StockViews_${BENCH:-}" --benchmark_report_aggregates_only=true \
  --benchmark_repetitions="$ROUNDS" 2>&1 | grep -E '^(BM_|Benchmark|-)|_median' || true
echo
for v in ${VIEWS:-situation detail all_placements unit_placements lot_by_id stock}; do
  sql="${!v}"
  case $v in situation | all_placements) reps=1 ;; detail | unit_placements) reps=5 ;; *) reps=2000 ;; esac
  printf 'sqlite3 -json %-16s rows %9s  median %s\n' "$v" "$(rows "$sql")" "$(statement_ms "$sql" "$reps")"
done
