#!/usr/bin/env bash
# get_documents on a small kitchen (documents do not shrink with the scale: one every other day
# over ten years) beside its list SQL in the sqlite3 shell on the same copy, in which half of the
# documents point at files that exist. Run from the repository root after a build.
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$BUILD/mirelva_kitchen" "$BUILD/src/db/mirelva-empty-db.sqlite3" "$WORK/kitchen.db" --scale 0.001 > /dev/null
MIRELVA_KITCHEN_DB="$WORK/kitchen.db" MIRELVA_BENCH_DB="$WORK/copy.db" "$BUILD/mirelva_bench" \
  --benchmark_filter='BM_(GetDocuments|DocumentFileChecks)' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
LIST="SELECT d.id, d.document_code, d.category_id, d.title, d.description, d.file_name, d.file_path, d.file_size, d.mime_type, d.issue_date, d.expiry_date, d.issuer_name, d.reference_table, d.reference_id, d.active, d.created_at, d.created_by FROM documents d WHERE d.active = 1 ORDER BY d.created_at DESC; SELECT id, name FROM document_categories;"
# One shell session runs the statements 200 times (output to /dev/null); a session running a
# bare SELECT as often is taken off, so that the start of the shell does not count.
session_ns() {
  local sql="$1" s e
  s=$(date +%s%N)
  { echo ".output /dev/null"; for _ in $(seq 200); do echo "$sql"; done; } | sqlite3 "$WORK/copy.db"
  e=$(date +%s%N)
  echo $((e - s))
}
best=""
for _ in 1 2 3 4 5; do
  t=$(( $(session_ns "$LIST") - $(session_ns "SELECT 1;") ))
  if [[ -z "$best" || $t -lt $best ]]; then best=$t; fi
done
awk -v ns="$best" 'BEGIN { printf "sqlite3 shell, list + category names: %.0f us per call (best of 5 sessions of 200)\n", ns / 200 / 1000 }'
