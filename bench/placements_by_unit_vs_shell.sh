#!/usr/bin/env bash
# One unit's placements (the by-unit view of GET /api/lot-storage/by-storage/{id} and of the page
# command get_lot_storage_by_storage_id) on a generated kitchen, through the dispatcher
# (BM_StockViews_LotStorageByUnit in bench/stock_views_bench.cpp) beside the repository's statement
# in the sqlite3 shell on the same file. Run from the repository root after a build:
#   bench/placements_by_unit_vs_shell.sh KITCHEN.db [ROUNDS]
# The unit is the one with the most open placements. Give the application a file of its own (a
# copy of the kitchen): it opens it for writing and, on a file from before them, makes and fills
# the kept rows the view reads (placement_rows), so it runs first here. Each shell figure is the
# median over ROUNDS (default 5) of the wall time of one run of the statement in one session (rows
# written as JSON to /dev/null), less a session that only opens the file.
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
DB="$1"
ROUNDS="${2:-5}"
q() { sqlite3 "$DB" "$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"  # statement_ms
unit=$(q "SELECT storage_unit_id FROM lot_storage WHERE end_date IS NULL GROUP BY 1 ORDER BY COUNT(*) DESC, 1 LIMIT 1")
echo "unit $unit ($(q "SELECT COUNT(*) FROM lot_storage WHERE end_date IS NULL AND storage_unit_id = $unit") open placements); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

MIRELVA_KITCHEN_DB="$DB" MIRELVA_KITCHEN_GTIN=x MIRELVA_KITCHEN_UNIT="$unit" MIRELVA_KITCHEN_LOT=1 \
  "$BUILD/mirelva_bench" --benchmark_filter='^BM_StockViews_LotStorageByUnit/' --benchmark_report_aggregates_only=true \
  --benchmark_repetitions="$ROUNDS" 2>&1 | grep -E '^(BM_|Benchmark|-)|_median' || true

# The statement of placement_repository.cpp (get_lots_with_storage_by_unit) with the unit bound.
by_unit="WITH unit AS MATERIALIZED (SELECT su.id, su.code, su.name, (SELECT GROUP_CONCAT(st.name, ', ')
  FROM storage_unit_type sut JOIN storage_types st ON st.id = sut.storage_type WHERE sut.storage_id = su.id)
  AS storage_type, su.min_temperature, su.max_temperature FROM storage_units su WHERE su.id = $unit)
SELECT r.lot_id, r.lot_number, r.expiration_date, r.food_id, r.supplier_id, r.gtin, r.food_name,
  r.unit_of_measure_id, r.received_quantity, r.allocated_quantity, r.quantity_to_allocate, r.lot_storage_id,
  r.stored_quantity, r.start_date, NULL AS end_date, su.id AS storage_unit_id, su.code, su.name AS storage_name,
  su.storage_type, su.min_temperature, su.max_temperature
FROM placement_rows r CROSS JOIN unit su WHERE r.storage_unit_id = $unit
ORDER BY r.expiration_date, r.food_name, r.lot_number, r.lot_storage_id"

printf 'sqlite3 -json by_unit rows %s  median %s\n' "$(q "SELECT COUNT(*) FROM ($by_unit)")" "$(statement_ms "$by_unit" 5)"
