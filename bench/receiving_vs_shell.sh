#!/usr/bin/env bash
# The deliveries list on the ten-year kitchen: get_deliveries (its three reads, put together and
# written as JSON text) beside the same three statements run by `sqlite3 -json` on the same file,
# output to /dev/null. The file is only read. Run from the repository root after a build with
# benchmarks:  bench/receiving_vs_shell.sh /tmp/kitchen.db
set -euo pipefail
KITCHEN="${1:?kitchen database file}"
BUILD="${MIRELVA_BUILD_DIR:-build}"
SQL="$(mktemp)"
trap 'rm -f "$SQL"' EXIT
MIRELVA_KITCHEN_DB="$KITCHEN" MIRELVA_LIST_SQL_OUT="$SQL" "$BUILD/mirelva_bench" \
  --benchmark_filter='BM_GetDeliveries_Kitchen'
t=()
for _ in 1 2 3; do
  s=$(date +%s%N); sqlite3 -readonly -json "$KITCHEN" < "$SQL" > /dev/null; e=$(date +%s%N)
  t+=($(( (e - s) / 1000000 )))
done
echo "sqlite3 -json, the same three statements (ms, three runs): ${t[*]}"
