#!/usr/bin/env bash
# Tracing and its pickers on the synthetic kitchen through the dispatcher
# (bench/kitchen_bench.cpp, BM_Kitchen_Trace* and the pickers) beside the same SQL in
# `sqlite3 -json`. The benchmark opens the file as the application does: a file from before the
# lot links gets them at its first run (a write). Give it a copy of its own, not a kitchen others read.
#
#   bench/trace_vs_shell.sh [KITCHEN.db]
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
DB="${1:-/tmp/kitchen.db}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
q() { sqlite3 "$DB" "$1"; }

# The two walks as the repositories write them (depth bound 100).
FWD="WITH RECURSIVE descr(lot_id, depth) AS (SELECT %s, 0 UNION SELECT pb.output_lot_id, d.depth + 1 FROM descr d JOIN production_batch_ingredients pbi ON pbi.source_lot_id = d.lot_id JOIN production_batches pb ON pb.id = pbi.production_batch_id WHERE d.depth < 100 UNION SELECT lc.parent_lot_id, d.depth + 1 FROM descr d JOIN lot_components lc ON lc.component_lot_id = d.lot_id WHERE d.depth < 100)"
BWD="WITH RECURSIVE anc(lot_id, depth) AS (SELECT %s, 0 UNION SELECT pbi.source_lot_id, d.depth + 1 FROM anc d JOIN production_batches pb ON pb.output_lot_id = d.lot_id JOIN production_batch_ingredients pbi ON pbi.production_batch_id = pb.id WHERE d.depth < 100 UNION SELECT lc.component_lot_id, d.depth + 1 FROM anc d JOIN lot_components lc ON lc.parent_lot_id = d.lot_id WHERE d.depth < 100)"
DETAILS=", walked AS (SELECT lot_id, MIN(depth) AS depth FROM %s GROUP BY lot_id) SELECT w.lot_id, l.number, f.name, COALESCE(c.legal_name, ''), l.production_date, l.expiration_date, w.depth, ls.code, l.id IS NULL OR f.id IS NULL FROM walked w LEFT JOIN lots l ON l.id = w.lot_id LEFT JOIN foods f ON f.id = l.food_id LEFT JOIN companies c ON c.id = l.supplier_id LEFT JOIN lot_status ls ON ls.id = l.status_id ORDER BY w.depth ASC, w.lot_id ASC;"
SALES=", walked AS (SELECT DISTINCT lot_id FROM descr) SELECT si.lot_id, c.legal_name AS customer_name, s.document_number, s.sale_date, si.quantity FROM sale_items si JOIN sales s ON s.id = si.sale_id LEFT JOIN companies c ON c.id = s.customer_id WHERE si.lot_id IN (SELECT lot_id FROM walked) ORDER BY s.sale_date DESC, s.id DESC;"
forward_sql() { printf "$FWD$DETAILS\n$FWD$SALES\n" "$1" descr "$1"; }
backward_sql() { printf "$BWD$DETAILS\n" "$1" anc; }
count() { q "$(printf "$1 SELECT COUNT(DISTINCT lot_id) FROM $3" "$2")"; }

# Samples spread over the ids: 200 received lots (forward), 200 own-production lots (backward).
RECEIVED=$(q "SELECT group_concat(id) FROM (SELECT id FROM lots WHERE lot_type = 'incoming' ORDER BY (id * 2654435761) % 4294967296 LIMIT 200)")
OWN=$(q "SELECT group_concat(id) FROM (SELECT output_lot_id AS id FROM production_batches ORDER BY (output_lot_id * 2654435761) % 4294967296 LIMIT 200)")
# The largest forward answer among the 30 lots most used as ingredients, and the largest backward
# answer among the own sample.
LARGEST=0 MOST=0
for c in $(q "SELECT source_lot_id FROM production_batch_ingredients GROUP BY source_lot_id ORDER BY COUNT(*) DESC LIMIT 30"); do
  n=$(count "$FWD" "$c" descr); if (( n > MOST )); then MOST=$n LARGEST=$c; fi
done
DEEPEST=0 DEEP=0
for c in ${OWN//,/ }; do
  n=$(count "$BWD" "$c" anc); if (( n > DEEP )); then DEEP=$n DEEPEST=$c; fi
done
echo "largest forward walk: lot $LARGEST, $MOST lots; largest backward walk: lot $DEEPEST, $DEEP lots"

MIRELVA_KITCHEN_DB="$DB" MIRELVA_KITCHEN_RECEIVED="$RECEIVED" MIRELVA_KITCHEN_OWN="$OWN" \
MIRELVA_KITCHEN_LARGEST="$LARGEST" MIRELVA_KITCHEN_DEEPEST="$DEEPEST" "$BUILD/mirelva_bench" \
  --benchmark_filter='BM_Kitchen_(Trace|SupplierLots|InternalLots)' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true

ms() {  # median of 5 runs of a script file, output to /dev/null, process start included
  local t=()
  for _ in $(seq 5); do
    local s e
    s=$(date +%s%N); sqlite3 -json "$DB" < "$1" > /dev/null; e=$(date +%s%N)
    t+=($(( (e - s) / 1000 )))
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}
echo "SELECT 1;" > "$WORK/one.sql"
BASE=$(ms "$WORK/one.sql")
echo "sqlite3 -json, median of 5, the shell's start ($(awk -v b="$BASE" 'BEGIN{printf "%.1f", b/1000}') ms) taken off:"
: > "$WORK/fwd.sql"; for id in ${RECEIVED//,/ }; do forward_sql "$id" >> "$WORK/fwd.sql"; done
: > "$WORK/bwd.sql"; for id in ${OWN//,/ }; do backward_sql "$id" >> "$WORK/bwd.sql"; done
echo "trace_forward sample, mean per lot: $(awk -v t="$(ms "$WORK/fwd.sql")" -v b="$BASE" 'BEGIN{printf "%.2f ms", (t-b)/200/1000}')"
echo "trace_backward sample, mean per lot: $(awk -v t="$(ms "$WORK/bwd.sql")" -v b="$BASE" 'BEGIN{printf "%.2f ms", (t-b)/200/1000}')"
forward_sql "$LARGEST" > "$WORK/fl.sql"; backward_sql "$DEEPEST" > "$WORK/bl.sql"
echo "trace_forward of lot $LARGEST: $(awk -v t="$(ms "$WORK/fl.sql")" -v b="$BASE" 'BEGIN{printf "%.2f ms", (t-b)/1000}')"
echo "trace_backward of lot $DEEPEST: $(awk -v t="$(ms "$WORK/bl.sql")" -v b="$BASE" 'BEGIN{printf "%.2f ms", (t-b)/1000}')"
SUP=$(q "SELECT supplier_id FROM lots WHERE lot_type = 'incoming' GROUP BY supplier_id ORDER BY COUNT(*) DESC LIMIT 1")
echo "SELECT c.id AS id, c.legal_name AS name FROM companies c WHERE EXISTS (SELECT 1 FROM lots l WHERE l.supplier_id = c.id AND l.lot_type = 'incoming') ORDER BY c.legal_name;" > "$WORK/p1.sql"
echo "SELECT l.id AS lot_id, l.number AS lot_number, f.name AS food_name, l.production_date, l.expiration_date FROM lots l JOIN foods f ON f.id = l.food_id WHERE l.supplier_id = $SUP AND l.lot_type = 'incoming' ORDER BY l.number;" > "$WORK/p2.sql"
echo "SELECT l.id AS lot_id, l.number AS lot_number, f.name AS food_name, l.production_date, l.expiration_date FROM lots l JOIN foods f ON f.id = l.food_id WHERE l.id IN (SELECT output_lot_id FROM production_batches) ORDER BY l.number;" > "$WORK/p3.sql"
for p in "get_traceable_suppliers p1" "get_supplier_lots($SUP) p2" "get_internal_lots p3"; do
  set -- $p
  echo "$1: $(awk -v t="$(ms "$WORK/$2.sql")" -v b="$BASE" 'BEGIN{printf "%.2f ms", (t-b)/1000}')"
done
