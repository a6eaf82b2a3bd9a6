#!/usr/bin/env bash
# Recalls on the ten-year kitchen: the commands through the dispatcher (bench/recall_bench.cpp)
# beside the same statements run by `sqlite3 -json` on the same file, output to /dev/null.
#
#   bench/recall_vs_shell.sh [KITCHEN.db] [FILTER]
#
# Works on a copy of the kitchen made with `.backup` in a temporary folder (the source is only
# read; the copy is removed at the end). The reads' SQL is written here as recall_repository runs
# it. The writes' statements are traced from one run of each command (MIRELVA_TRACE_SQL) and run
# again by the shell, each as one committed transaction: the opening, then its deletion, the block,
# then the reopening, in turns (the recall sequence set back first, so the replayed recall gets
# the traced id). The customers of a recall are timed by the shell's own timer inside a rolled-back
# transaction that opens the traced recall first.
# REPS sets the shell's repetitions (9). Run from the repository root after a build.
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
SRC="${1:-/tmp/kitchen.db}"
FILTER="${2:-BM_Kitchen_(GetRecalls|GetBlockedLots|PreviewRecall|RecallCustomers|CreateRecall|DeleteRecall|ReopenLot|RecallTrace)}"
REPS="${REPS:-9}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DB="$WORK/kitchen.db"
sqlite3 "$SRC" ".backup '$DB'"

walk() {  # the walk of lot $1, then $2
  echo "WITH RECURSIVE descr(lot_id, depth) AS (SELECT $1, 0 UNION SELECT pb.output_lot_id, d.depth + 1 FROM descr d JOIN production_batch_ingredients pbi ON pbi.source_lot_id = d.lot_id JOIN production_batches pb ON pb.id = pbi.production_batch_id WHERE d.depth < 100 UNION SELECT lc.parent_lot_id, d.depth + 1 FROM descr d JOIN lot_components lc ON lc.component_lot_id = d.lot_id WHERE d.depth < 100)$2;"
}
SAMPLE=$(sqlite3 "$DB" "SELECT group_concat(id) FROM (SELECT id FROM lots ORDER BY (id * 2654435761) % 4294967296 LIMIT 200)")
LARGEST=0 MOST=0
for c in $(sqlite3 "$DB" "SELECT source_lot_id FROM production_batch_ingredients GROUP BY source_lot_id ORDER BY COUNT(*) DESC LIMIT 30"); do
  n=$(sqlite3 "$DB" "$(walk "$c" " SELECT COUNT(DISTINCT lot_id) FROM descr")")
  if (( n > MOST )); then MOST=$n LARGEST=$c; fi
done
echo "largest walk from lot $LARGEST: $MOST lots (itself included); recalls in the file: $(sqlite3 "$DB" 'SELECT COUNT(*) FROM recalls'), links $(sqlite3 "$DB" 'SELECT COUNT(*) FROM recall_lots')"
echo "load: $(uptime)"

MIRELVA_KITCHEN_DB="$DB" MIRELVA_KITCHEN_LARGEST="$LARGEST" MIRELVA_KITCHEN_SAMPLE="$SAMPLE" MIRELVA_KITCHEN_WRITABLE=1 \
MIRELVA_TRACE_SQL="$WORK" "$BUILD/mirelva_bench" --benchmark_filter="$FILTER" \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

ms() {  # median of REPS shell runs of a script file, output to /dev/null, process start included
  local t=()
  for _ in $(seq "$REPS"); do
    local s e
    s=$(date +%s%N); sqlite3 -json "$DB" < "$1" > /dev/null; e=$(date +%s%N)
    t+=($(( (e - s) / 1000 )))
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n "$(( (REPS + 1) / 2 ))p"
}
show() { awk -v a="$1" 'BEGIN {printf "%.2f ms", a / 1000}'; }
echo 'SELECT 1;' > "$WORK/one.sql"
START=$(ms "$WORK/one.sql")
echo "sqlite3 -json, median of $REPS, process start included ('SELECT 1' alone: $(show "$START"))"

# ---- reads, as recall_repository writes them
STOCK_OF="(SELECT CAST(COALESCE(SUM(CASE WHEN stock_m.movement_type IN ('incoming', 'production_output', 'return', 'adjustment') THEN stock_m.quantity WHEN stock_m.movement_type IN ('sale', 'production_input', 'waste') THEN -stock_m.quantity ELSE 0 END), 0.0) AS REAL) FROM inventory_movements stock_m WHERE stock_m.lot_id = w.lot_id)"
PREVIEW=", walked AS (SELECT lot_id, MIN(depth) AS depth FROM descr GROUP BY lot_id), sold AS (SELECT si.lot_id, CAST(COALESCE(SUM(si.quantity), 0.0) AS REAL) AS quantity, COUNT(DISTINCT s.customer_id) AS customers FROM sale_items si JOIN sales s ON s.id = si.sale_id WHERE si.lot_id IN (SELECT lot_id FROM walked) GROUP BY si.lot_id) SELECT w.lot_id, COALESCE(l.number, '') AS lot_number, COALESCE(f.name, '') AS food_name, w.depth = 0 AS is_root, w.depth, $STOCK_OF AS available, COALESCE(sold.quantity, 0.0) AS sold_quantity, COALESCE(sold.customers, 0) AS sold_customers, l.id IS NULL OR f.id IS NULL AS missing FROM walked w LEFT JOIN lots l ON l.id = w.lot_id LEFT JOIN foods f ON f.id = l.food_id LEFT JOIN sold ON sold.lot_id = w.lot_id ORDER BY w.depth ASC, w.lot_id ASC"
walk "$LARGEST" "$PREVIEW" > "$WORK/preview.sql"
echo "preview_recall of lot $LARGEST: $(show "$(ms "$WORK/preview.sql")")"
: > "$WORK/sample.sql"
for id in ${SAMPLE//,/ }; do walk "$id" "$PREVIEW" >> "$WORK/sample.sql"; done
S=$(ms "$WORK/sample.sql")
echo "preview_recall, sample of 200: $(show "$S") in all, $(awk -v a="$S" -v b="$START" 'BEGIN {printf "%.3f ms", (a - b) / 200 / 1000}') per statement (start taken off)"

{
  echo "SELECT r.id, r.recall_code, rt.name AS recall_type_name, r.opened_at, r.closed_at, r.reason, r.authority_notified, r.notes FROM recalls r JOIN recall_types rt ON rt.id = r.recall_type ORDER BY r.opened_at DESC, r.id DESC;"
  for id in $(sqlite3 "$DB" "SELECT r.id FROM recalls r JOIN recall_types rt ON rt.id = r.recall_type ORDER BY r.opened_at DESC, r.id DESC"); do
    echo "SELECT rl.lot_id, l.number AS lot_number, f.name AS food_name, COALESCE(ls.code, '') AS status_code FROM recall_lots rl JOIN lots l ON l.id = rl.lot_id JOIN foods f ON f.id = l.food_id LEFT JOIN lot_status ls ON ls.id = l.status_id WHERE rl.recall_id = $id ORDER BY rl.lot_id ASC;"
  done
} > "$WORK/recalls.sql"
echo "get_recalls ($(grep -c '' "$WORK/recalls.sql") statements): $(show "$(ms "$WORK/recalls.sql")")"

echo "SELECT l.id AS lot_id, COALESCE(l.number, '') AS lot_number, COALESCE(f.name, '') AS food_name, COALESCE(ls.code, '') AS status_code, ls.description AS status_description FROM lots l JOIN foods f ON f.id = l.food_id JOIN lot_status ls ON ls.id = l.status_id WHERE ls.code IN ('blocked', 'quarantined') ORDER BY f.name, l.number;" > "$WORK/blocked.sql"
echo "get_blocked_lots ($(sqlite3 "$DB" "SELECT COUNT(*) FROM lots l JOIN lot_status ls ON ls.id = l.status_id WHERE ls.code IN ('blocked', 'quarantined')") lots): $(show "$(ms "$WORK/blocked.sql")")"

# ---- the writes, from the traced statements, each committed as the command commits: an opening
# then its deletion, a block then its reopening, in turns, so each finds the file as the command
# found it (the recall sequence set back first, so the replayed recall gets the traced id).
if [[ -f "$WORK/seq.txt" ]]; then
  SEQ=$(cat "$WORK/seq.txt")
  clean() { grep -hvE '^(BEGIN|COMMIT|ROLLBACK|SELECT MAX\(id\) FROM recalls;$)' "$@"; }
  tx() {  # $1: the recall sequence to start from, or "" to leave it; $2: the file; ends with $3
    echo "BEGIN IMMEDIATE;"
    [[ -n "$1" ]] && echo "UPDATE sqlite_sequence SET seq = $1 WHERE name = 'recalls';"
    clean "$2"
    echo "$3;"
  }
  tx "$SEQ" "$WORK/create.sql" COMMIT > "$WORK/s_create.sql"
  tx "" "$WORK/delete.sql" COMMIT > "$WORK/s_delete.sql"
  tx "$((SEQ + 1))" "$WORK/block.sql" COMMIT > "$WORK/s_block.sql"
  tx "" "$WORK/reopen.sql" COMMIT > "$WORK/s_reopen.sql"
  once() { local s e; s=$(date +%s%N); sqlite3 "$DB" < "$1" > /dev/null; e=$(date +%s%N); echo $(( (e - s) / 1000 )); }
  median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
  C=() D=() B=() R=()
  for _ in $(seq "$REPS"); do
    C+=($(once "$WORK/s_create.sql")); D+=($(once "$WORK/s_delete.sql"))
    B+=($(once "$WORK/s_block.sql")); R+=($(once "$WORK/s_reopen.sql"))
  done
  echo "create_recall ($(clean "$WORK/create.sql" | grep -c '') statements): $(show "$(median "${C[@]}")")"
  echo "delete_recall ($(clean "$WORK/delete.sql" | grep -c '') statements): $(show "$(median "${D[@]}")")"
  echo "reopen_lot ($(clean "$WORK/reopen.sql" | grep -c '') statements): $(show "$(median "${R[@]}")") (the block before it: $(show "$(median "${B[@]}")"))"
  echo "recalls left: $(sqlite3 "$DB" "SELECT COUNT(*) FROM recalls WHERE id > $SEQ")"
fi
if [[ -f "$WORK/customers_recall.txt" ]]; then
  # The traced opening again, then the customers of its recall, timed by the shell itself.
  {
    echo "BEGIN IMMEDIATE;"
    echo "UPDATE sqlite_sequence SET seq = $SEQ WHERE name = 'recalls';"
    clean "$WORK/create.sql"
    echo ".timer on"
    echo "SELECT co.id AS customer_id, COALESCE(co.legal_name, '') AS customer_name, co.email, co.phone, CAST(COALESCE(SUM(si.quantity), 0.0) AS REAL) AS quantity FROM recall_lots rl JOIN sale_items si ON si.lot_id = rl.lot_id JOIN sales s ON s.id = si.sale_id JOIN companies co ON co.id = s.customer_id WHERE rl.recall_id = $((SEQ + 1)) GROUP BY co.id ORDER BY customer_name COLLATE BINARY ASC, co.id ASC;"
    echo ".timer off"
    echo "ROLLBACK;"
  } > "$WORK/s_customers.sql"
  T=()
  for _ in $(seq "$REPS"); do
    T+=($(sqlite3 -json "$DB" < "$WORK/s_customers.sql" | sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p' | awk '{printf "%d", $1 * 1000000}'))
  done
  echo "get_recall_customers of a recall over lot $LARGEST: $(show "$(median "${T[@]}")") (the statement alone, the shell's own timer; $(sqlite3 "$DB" "$(walk "$LARGEST" " SELECT COUNT(DISTINCT s.customer_id) FROM sale_items si JOIN sales s ON s.id = si.sale_id WHERE si.lot_id IN (SELECT lot_id FROM descr)")") customers)"
fi
