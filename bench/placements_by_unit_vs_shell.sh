#!/usr/bin/env bash
# One unit's placements (the by-unit view of GET /api/lot-storage/by-storage/{id} and of the page
# command get_lot_storage_by_storage_id) on a generated kitchen, through the dispatcher
# (BM_StockViews_LotStorageByUnit in bench/stock_views_bench.cpp) beside the repository's statement
# in the sqlite3 shell on the same file. Run from the repository root after a build:
#   bench/placements_by_unit_vs_shell.sh KITCHEN.db [ROUNDS]
# The unit is the one with the most open placements. Give the application a file of its own (a
# copy of the kitchen): it opens it for writing and adds the indexes it lacks. Each shell figure
# is the median over ROUNDS (default 5) of the wall time of one run of the statement in one
# session (rows written as JSON to /dev/null), less a session that only opens the file.
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
DB="$1"
ROUNDS="${2:-5}"
q() { sqlite3 "$DB" "$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"  # statement_ms
# The indexes the view reads, as the application's start makes them (the shell runs first here).
q "CREATE INDEX IF NOT EXISTS idx_lot_storage_open_unit ON lot_storage(storage_unit_id, end_date, lot_id) WHERE end_date IS NULL;
   CREATE INDEX IF NOT EXISTS idx_lot_storage_open_lot ON lot_storage(lot_id, end_date, id, storage_unit_id, quantity, start_date) WHERE end_date IS NULL;"
unit=$(q "SELECT storage_unit_id FROM lot_storage WHERE end_date IS NULL GROUP BY 1 ORDER BY COUNT(*) DESC, 1 LIMIT 1")
echo "unit $unit ($(q "SELECT COUNT(*) FROM lot_storage WHERE end_date IS NULL AND storage_unit_id = $unit") open placements); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# The statement of placement_repository.cpp (unit_view_sql) with the unit bound.
STOCK="ROUND(COALESCE(lb.stock, 0.0), 6)"
ENTRY="FROM inventory_movements e WHERE e.lot_id = l.id AND e.movement_type IN ('incoming', 'production_output')"
by_unit="WITH unit_lots AS (SELECT u.lot_id, (SELECT SUM(x.quantity) FROM lot_storage x WHERE x.lot_id = u.lot_id
  AND x.end_date IS NULL) AS placed FROM (SELECT DISTINCT o.lot_id FROM lot_storage o WHERE
  o.storage_unit_id = $unit AND o.end_date IS NULL) u),
held AS (SELECT p.id, p.lot_id, p.storage_unit_id, p.quantity, p.start_date, ul.placed,
  CAST(MAX(0.0, MIN(p.quantity, ROUND(ROUND(COALESCE((SELECT stock_b.stock FROM lot_balances stock_b WHERE
  stock_b.lot_id = p.lot_id), 0.0), 6) - COALESCE(SUM(p.quantity) OVER (PARTITION BY p.lot_id ORDER BY p.id DESC
  ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0.0), 6))) AS REAL) AS held
  FROM unit_lots ul CROSS JOIN lot_storage p ON p.lot_id = ul.lot_id AND p.end_date IS NULL)
SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, l.food_id, l.supplier_id, f.gtin,
  f.name AS food_name, (SELECT m.unit_of_measure_id FROM inventory_movements m WHERE m.id = (SELECT MIN(e.id) $ENTRY))
  AS unit_of_measure_id, CAST(COALESCE((SELECT SUM(e.quantity) $ENTRY), 0.0) AS REAL) AS received_quantity,
  CAST(MAX(0.0, MIN(ROUND($STOCK, 6), COALESCE(ls.placed, 0.0))) AS REAL) AS allocated_quantity,
  CAST(MAX(0.0, ROUND($STOCK - COALESCE(ls.placed, 0.0), 6)) AS REAL) AS quantity_to_allocate,
  ls.id AS lot_storage_id, ls.held AS stored_quantity, ls.start_date, NULL AS end_date,
  su.id AS storage_unit_id, su.code, su.name AS storage_name, (SELECT GROUP_CONCAT(st.name, ', ')
  FROM storage_unit_type sut JOIN storage_types st ON st.id = sut.storage_type WHERE sut.storage_id = su.id)
  AS storage_type, su.min_temperature, su.max_temperature
FROM held ls JOIN lots l ON l.id = ls.lot_id JOIN foods f ON f.id = l.food_id
  LEFT JOIN lot_balances lb ON lb.lot_id = l.id JOIN storage_units su ON su.id = ls.storage_unit_id
WHERE ls.storage_unit_id = $unit AND ls.held > 0
ORDER BY l.expiration_date, f.name, l.number, su.name, ls.id"


MIRELVA_KITCHEN_DB="$DB" MIRELVA_KITCHEN_GTIN=x MIRELVA_KITCHEN_UNIT="$unit" MIRELVA_KITCHEN_LOT=1 \
  "$BUILD/mirelva_bench" --benchmark_filter='^BM_StockViews_LotStorageByUnit/' --benchmark_report_aggregates_only=true \
  --benchmark_repetitions="$ROUNDS" 2>&1 | grep -E '^(BM_|Benchmark|-)|_median' || true
printf 'sqlite3 -json by_unit rows %s  median %s\n' "$(q "SELECT COUNT(*) FROM ($by_unit)")" "$(statement_ms "$by_unit" 5)"
