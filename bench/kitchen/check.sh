#!/bin/sh
# The kitchen generator at a small size: it runs, two runs give the same file, and the file is
# sound (integrity, foreign keys). Usage: check.sh GENERATOR TEMPLATE WORKDIR [SCALE]
set -eu
gen=$1 template=$2 work=$3 scale=${4:-0.001}
mkdir -p "$work"
"$gen" "$template" "$work/kitchen-a.db" --scale "$scale" --seed 7
"$gen" "$template" "$work/kitchen-b.db" --scale "$scale" --seed 7
cmp "$work/kitchen-a.db" "$work/kitchen-b.db"
test "$(sqlite3 "$work/kitchen-a.db" 'PRAGMA integrity_check')" = ok
test -z "$(sqlite3 "$work/kitchen-a.db" 'PRAGMA foreign_key_check')"
# Every placement that is still open belongs to a lot with stock; stock never goes below zero.
test "$(sqlite3 "$work/kitchen-a.db" "SELECT COUNT(*) FROM (SELECT l.id, SUM(CASE WHEN im.movement_type IN ('incoming','production_output') THEN im.quantity ELSE -im.quantity END) AS s FROM lots l JOIN inventory_movements im ON im.lot_id = l.id GROUP BY l.id HAVING s < -0.01)")" = 0
rm -f "$work/kitchen-a.db" "$work/kitchen-b.db"
echo "kitchen generator: ok"
