#!/usr/bin/env bash
# get_qcs on the ten-year kitchen: the command through the dispatcher (build/mirelva_bench,
# BM_Kitchen_GetQcs) beside the same three statements run by `sqlite3 -json` on the same file,
# output to /dev/null. Usage: bench/quality_control_vs_shell.sh KITCHEN_DB. Run from the
# repository root after a build; the kitchen file is only read. REPS sets the repetitions (5).
set -euo pipefail
DB="$1"
BUILD="${MIRELVA_BUILD_DIR:-build}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

MIRELVA_KITCHEN_DB="$DB" "$BUILD/mirelva_bench" --benchmark_filter='BM_Kitchen_GetQcs$' \
  --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true

cat > "$WORK/qcs.sql" <<'SQL'
SELECT qc.id, qc.protocol_number, qc.inspection_date, qc.inspector_user_id, (u.first_name || ' ' || u.last_name) AS inspector_name, qc.notes FROM quality_controls qc JOIN users u ON u.id = qc.inspector_user_id ORDER BY qc.inspection_date DESC, qc.id DESC;
SELECT qcl.id, qcl.lot_id, l.number AS lot_number, f.name AS food_name, qcl.controlled_quantity, qcl.accepted_quantity, qcl.outcome, qcl.quality_control_id FROM quality_control_lots qcl JOIN lots l ON l.id = qcl.lot_id JOIN foods f ON f.id = l.food_id ORDER BY qcl.id;
SELECT qi.id, qi.issue_type_id, it.name AS issue_type_name, qi.description, qi.affected_quantity, qi.corrective_action, qi.quality_control_lot_id FROM quality_control_issues qi LEFT JOIN issue_types it ON it.id = qi.issue_type_id ORDER BY qi.id;
SQL
t=()
for _ in $(seq "${REPS:-5}"); do
  s=$(date +%s%N); sqlite3 -json "$DB" < "$WORK/qcs.sql" > /dev/null; e=$(date +%s%N)
  t+=($(( (e - s) / 1000 )))
done
printf '%s\n' "${t[@]}" | sort -n | sed -n "$(( (${REPS:-5} + 1) / 2 ))p" | awk '{printf "shell get_qcs: %.1f ms (median)\n", $1 / 1000}'
