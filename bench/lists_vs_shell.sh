#!/usr/bin/env bash
# The sales, quality-control and temperature lists on a kitchen file: each whole list through the
# dispatcher (one benchmark process per run: BM_Kitchen_GetSales, BM_Kitchen_GetQcs,
# BM_GetTemperatures_Kitchen) beside the same statements run by `sqlite3 -json` on the same file,
# output to /dev/null, in paired rounds (the machine is shared: both meet the same load), medians
# compared; then the first and the next page each list's page reads; then the peak heap of one
# whole-list call (heaptrack) beside the size of its answer, less the peak of a process that reads
# only the first page.
#   bench/lists_vs_shell.sh KITCHEN.db [ROUNDS (5)] [SKIP_HEAP (0)]
# Run from the repository root after a build. The application opens the file for writing (the
# first open of an older file fills its lot balances): give it a copy, never a file others read.
set -euo pipefail
DB="$1"
ROUNDS="${2:-5}"
SKIP_HEAP="${3:-0}"
BUILD="${MIRELVA_BUILD_DIR:-build}"
export MIRELVA_KITCHEN_DB="$DB"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

bench_ms() {  # one run of benchmark $1 in its own process; prints its wall time in ms
  "$BUILD/mirelva_bench" --benchmark_filter="^$1(/real_time)?\$" --benchmark_min_time=0.001 --benchmark_format=csv 2>/dev/null |
    awk -F, -v n="\"$1\"" -v r="\"$1/real_time\"" '$1 == n || $1 == r {printf "%.1f\n", $3 / ($5 == "ms" ? 1 : $5 == "us" ? 1000 : 1000000)}'
}
shell_ms() {  # one run of the statements by `sqlite3 -json`, output to /dev/null, process start included
  local s e
  s=$(date +%s%N); sqlite3 -json "$DB" "$@" > /dev/null; e=$(date +%s%N)
  awk -v t=$(( (e - s) / 1000 )) 'BEGIN {printf "%.1f\n", t / 1000}'
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
compare() {  # benchmark name, then the shell's statements
  local name="$1" d=() sh=()
  shift
  for _ in $(seq "$ROUNDS"); do
    d+=("$(bench_ms "$name")")
    sh+=("$(shell_ms "$@")")
  done
  local dm sm
  dm=$(printf '%s\n' "${d[@]}" | median)
  sm=$(printf '%s\n' "${sh[@]}" | median)
  echo "$name: dispatcher ${dm} ms, sqlite3 -json ${sm} ms, ratio $(awk -v a="$dm" -v b="$sm" 'BEGIN {printf "%.2f", a / b}')x"
  echo "    rounds (dispatcher/shell): $(paste -d/ <(printf '%s\n' "${d[@]}") <(printf '%s\n' "${sh[@]}") | tr '\n' ' ')"
}
peak_mb() {  # peak heap of one run of benchmark $1 under heaptrack, in MB
  heaptrack -o "$WORK/$1" "$BUILD/mirelva_bench" --benchmark_filter="^$1(/real_time)?\$" --benchmark_min_time=0.001 > /dev/null 2>&1
  heaptrack_print "$WORK/$1".zst 2>/dev/null | awk '/^peak heap memory consumption:/ {print $5}'
}
to_mb() {  # heaptrack's "123.45M" / "1.23G" / "512.00K" as MB
  awk -v v="$1" 'BEGIN { u = substr(v, length(v)); n = substr(v, 1, length(v) - 1);
    printf "%.1f", u == "G" ? n * 1024 : u == "K" ? n / 1024 : u == "B" ? n / 1048576 : n }'
}
heap() {  # whole-list benchmark, first-page benchmark, answer bytes
  local whole base
  whole=$(to_mb "$(peak_mb "$1")")
  base=$(to_mb "$(peak_mb "$2")")
  awk -v w="$whole" -v b="$base" -v a="$3" -v n="$1" 'BEGIN {
    printf "%s: peak heap %.1f MB (%.1f MB less a first-page run), answer %.1f MB, ratio %.2f\n", n, w, w - b, a / 1048576, (w - b) / (a / 1048576) }'
}
answer_bytes() {  # the answer's size, from the benchmark's label or counter
  "$BUILD/mirelva_bench" --benchmark_filter="^$1(/real_time)?\$" --benchmark_min_time=0.001 2>/dev/null |
    awk -v n="$1" '$1 == n || $1 == n "/real_time" { for (i = 1; i <= NF; i++) { if ($i ~ /^answer_bytes=/) { sub(/answer_bytes=/, "", $i); v = $i }
      if ($(i + 1) == "bytes") v = $i } } END { if (v ~ /[kMG]$/) { u = substr(v, length(v)); v = substr(v, 1, length(v) - 1) * (u == "k" ? 1e3 : u == "M" ? 1e6 : 1e9) } print v }'
}

SALES="SELECT s.id, s.customer_id, c.legal_name AS customer_name, s.document_number, s.sale_date, sc.name AS sale_channel_name FROM sales s JOIN companies c ON c.id = s.customer_id LEFT JOIN sale_channels sc ON sc.id = s.sale_channel_id ORDER BY s.sale_date DESC, s.id DESC"
SALE_ITEMS="SELECT si.id, si.lot_id, l.number AS lot_number, f.name AS food_name, f.gtin, si.quantity, si.unit_of_measure_id, um.symbol AS um_symbol, si.sale_id FROM sale_items si JOIN lots l ON l.id = si.lot_id JOIN foods f ON f.id = l.food_id LEFT JOIN units_of_measure um ON um.id = si.unit_of_measure_id ORDER BY si.id"
QCS="SELECT qc.id, qc.protocol_number, qc.inspection_date, qc.inspector_user_id, (u.first_name || ' ' || u.last_name) AS inspector_name, qc.notes FROM quality_controls qc JOIN users u ON u.id = qc.inspector_user_id ORDER BY qc.inspection_date DESC, qc.id DESC"
QC_LOTS="SELECT qcl.id, qcl.lot_id, l.number AS lot_number, f.name AS food_name, qcl.controlled_quantity, qcl.accepted_quantity, qcl.outcome, qcl.quality_control_id FROM quality_control_lots qcl JOIN lots l ON l.id = qcl.lot_id JOIN foods f ON f.id = l.food_id ORDER BY qcl.id"
QC_ISSUES="SELECT qi.id, qi.issue_type_id, it.name AS issue_type_name, qi.description, qi.affected_quantity, qi.corrective_action, qi.quality_control_lot_id FROM quality_control_issues qi LEFT JOIN issue_types it ON it.id = qi.issue_type_id ORDER BY qi.id"
READINGS="SELECT id, storage_unit_id, recorded_by_user_id, recorded_at, temperature, notes FROM temperature_logs ORDER BY recorded_at DESC, id DESC"
UNITS="SELECT id, code, name, room_location, min_temperature, max_temperature, active, created_by FROM storage_units ORDER BY name"
UNIT_TYPES="SELECT sut.storage_id, st.name AS type_name FROM storage_unit_type sut INNER JOIN storage_types st ON st.id = sut.storage_type ORDER BY st.name"
USERS="SELECT id, nick_name, password_hash, first_name, last_name, role, email, phone, active, last_login_at, failed_login_attempts, created_at FROM users WHERE active = 1 ORDER BY last_name, first_name"

echo "rows: sales $(sqlite3 "$DB" 'SELECT COUNT(*) FROM sales'), sale lines $(sqlite3 "$DB" 'SELECT COUNT(*) FROM sale_items'), controls $(sqlite3 "$DB" 'SELECT COUNT(*) FROM quality_controls'), entries $(sqlite3 "$DB" 'SELECT COUNT(*) FROM quality_control_lots'), issues $(sqlite3 "$DB" 'SELECT COUNT(*) FROM quality_control_issues'), readings $(sqlite3 "$DB" 'SELECT COUNT(*) FROM temperature_logs')"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
compare BM_Kitchen_GetSales "$SALES" "$SALE_ITEMS"
compare BM_Kitchen_GetQcs "$QCS" "$QC_LOTS" "$QC_ISSUES"
compare BM_GetTemperatures_Kitchen "$READINGS" "$UNITS" "$UNIT_TYPES" "$USERS"
echo
echo "pages (median of $ROUNDS runs, each in its own process):"
for b in BM_Kitchen_GetSalesFirstPage BM_Kitchen_GetSalesNextPage BM_Kitchen_GetQcsFirstPage BM_Kitchen_GetQcsNextPage \
  BM_GetTemperaturesFirstPage_Kitchen BM_GetTemperaturesNextPage_Kitchen; do
  t=()
  for _ in $(seq "$ROUNDS"); do t+=("$(bench_ms "$b")"); done
  echo "  $b: $(printf '%s\n' "${t[@]}" | median) ms"
done
echo "query plans of the pages' statements:"
for sql in \
  "SELECT s.id FROM sales s INDEXED BY idx_sales_date JOIN companies c ON c.id = s.customer_id ORDER BY s.sale_date DESC, s.id DESC LIMIT 101 OFFSET 100" \
  "SELECT qc.id FROM quality_controls qc INDEXED BY idx_quality_controls_date JOIN users u ON u.id = qc.inspector_user_id ORDER BY qc.inspection_date DESC, qc.id DESC LIMIT 101 OFFSET 100" \
  "$READINGS LIMIT 101 OFFSET 100"; do
  echo "  $sql"
  sqlite3 "$DB" "EXPLAIN QUERY PLAN $sql" | sed 's/^/      /'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ "$SKIP_HEAP" != 1 ]]; then
  echo
  heap BM_Kitchen_GetSales BM_Kitchen_GetSalesFirstPage "$(answer_bytes BM_Kitchen_GetSales)"
  heap BM_Kitchen_GetQcs BM_Kitchen_GetQcsFirstPage "$(answer_bytes BM_Kitchen_GetQcs)"
  heap BM_GetTemperatures_Kitchen BM_GetTemperaturesFirstPage_Kitchen "$(answer_bytes BM_GetTemperatures_Kitchen)"
fi
