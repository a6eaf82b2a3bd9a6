#!/usr/bin/env bash
# get_temperatures and get_temperature_incidents through the dispatcher on the ten-year kitchen,
# beside the same statements run by the sqlite3 shell on the same file (`.mode json`, output to
# /dev/null, process start included); then saving and deleting a 20-lot incident, and the query
# plans of every statement of that save and delete.
#   bench/temperature_vs_shell.sh KITCHEN.db [build folder]
# Run from the repository root after a build; the file is made by build/mirelva_kitchen.
set -euo pipefail
DB="$1"
BUILD="${2:-${MIRELVA_BUILD_DIR:-build}}"
export MIRELVA_KITCHEN_DB="$DB"
# The machine is shared: each read is timed in rounds that run the dispatcher and the shell one
# right after the other, so that both meet the same load; the medians of 7 rounds are printed.
bench_ms() {  # one run of a benchmark in its own process; prints its wall time in ms
  "$BUILD/mirelva_bench" --benchmark_filter="^$1\$" --benchmark_min_time=0.01 --benchmark_format=csv 2>/dev/null |
    awk -F, -v n="\"$1\"" '$1 == n {printf "%.1f\n", $3 / ($5 == "ms" ? 1 : $5 == "us" ? 1000 : 1000000)}'
}
shell_ms() {  # one run of the given statements by the shell, output to /dev/null, process start included
  local s e
  s=$(date +%s%N); sqlite3 "$DB" ".mode json" "$@" > /dev/null; e=$(date +%s%N)
  awk -v t=$(( (e - s) / 1000 )) 'BEGIN {printf "%.1f\n", t / 1000}'
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
compare() {  # name, then the shell's statements
  local name="$1" d=() sh=()
  shift
  for _ in 1 2 3 4 5 6 7; do
    d+=("$(bench_ms "$name")")
    sh+=("$(shell_ms "$@")")
  done
  local dm sm
  dm=$(printf '%s\n' "${d[@]}" | median)
  sm=$(printf '%s\n' "${sh[@]}" | median)
  echo "$name: dispatcher ${dm} ms, sqlite3 shell ${sm} ms, ratio $(awk -v a="$dm" -v b="$sm" 'BEGIN {printf "%.2f", a / b}')x"
  echo "    rounds (dispatcher/shell): $(paste -d/ <(printf '%s\n' "${d[@]}") <(printf '%s\n' "${sh[@]}") | tr '\n' ' ')"
}
compare BM_GetTemperatures_Kitchen \
  "SELECT id, storage_unit_id, recorded_by_user_id, recorded_at, temperature, notes FROM temperature_logs ORDER BY recorded_at DESC" \
  "SELECT id, code, name, room_location, min_temperature, max_temperature, active, created_by FROM storage_units ORDER BY name" \
  "SELECT sut.storage_id, st.name AS type_name FROM storage_unit_type sut INNER JOIN storage_types st ON st.id = sut.storage_type ORDER BY st.name" \
  "SELECT id, nick_name, password_hash, first_name, last_name, role, email, phone, active, last_login_at, failed_login_attempts, created_at FROM users WHERE active = 1 ORDER BY last_name, first_name"
list_sql=$(awk '/^-- view: incident_list/{on=1; next} on && /^-- view: /{exit} on' "$(dirname "$0")/kitchen/views.sql")
compare BM_GetTemperatureIncidents_Kitchen "$list_sql"
echo
"$BUILD/mirelva_bench" --benchmark_filter='Incident20Lots_Kitchen$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true

# The statements of a save and a delete, on sample ids of the file.
q() { sqlite3 "$DB" "$1"; }
ls_id=$(q "SELECT MAX(id) FROM lot_storage WHERE end_date IS NULL")
inc=$(q "SELECT MAX(incident_id) FROM temperature_incident_lots")
echo
echo "query plans (lot_storage id $ls_id, incident $inc); a scan of lot_storage or inventory_movements is flagged:"
while IFS= read -r sql; do
  [ -n "$sql" ] || continue
  plan=$(sqlite3 "$DB" "EXPLAIN QUERY PLAN $sql")
  flag=""
  if grep -qE 'SCAN (lot_storage|inventory_movements)' <<<"$plan"; then flag="  <-- SCAN"; fi
  echo "  $sql$flag"
  sed 's/^/      /' <<<"$plan"
done <<SQL
SELECT COUNT(*) FROM storage_units WHERE id = 1
SELECT id, lot_id, storage_unit_id, quantity, start_date, end_date FROM lot_storage WHERE id = $ls_id
UPDATE lot_storage SET end_date = 'x' WHERE id = $ls_id
INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (1, 1, 1, 'x')
SELECT id, lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, unit_of_measure_id, temp_detected, temp_expected_min, temp_expected_max, notes, status_id, created_at, created_by FROM lots WHERE id = 1
INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, origin_id, notes, created_by, updated_at, updated_by) VALUES (1, 'waste', 1, 1, 'x', NULL, 'x', 1, 'x', 1)
INSERT INTO temperature_incidents (storage_unit_id, detected_at, resolved_at, detected_temperature, description, corrective_action, responsible_user_id) VALUES (1, 'x', 'x', 1, 'x', 'x', 1)
INSERT INTO temperature_incident_lots (incident_id, lot_id, evaluation_result, lot_storage_id, quantity, movement_id) VALUES ($inc, 1, 'x', 1, 1, NULL)
INSERT INTO temperature_incident_transfers (incident_lot_id, lot_storage_id, storage_unit_id, quantity) VALUES (1, 1, 1, 1)
SELECT id, storage_unit_id, detected_at, resolved_at, detected_temperature, description, corrective_action, responsible_user_id, created_at FROM temperature_incidents WHERE id = $inc
SELECT id, incident_id, lot_id, evaluation_result, lot_storage_id, quantity, movement_id FROM temperature_incident_lots WHERE incident_id = $inc ORDER BY id
SELECT t.id, t.incident_lot_id, t.lot_storage_id, t.storage_unit_id, t.quantity FROM temperature_incident_lots il JOIN temperature_incident_transfers t ON t.incident_lot_id = il.id WHERE il.incident_id = $inc ORDER BY t.id
UPDATE lot_storage SET end_date = NULL WHERE id = $ls_id
DELETE FROM lot_storage WHERE id = $ls_id
DELETE FROM inventory_movements WHERE id = 1 AND lot_id = 1 AND movement_type = 'waste'
DELETE FROM temperature_incident_transfers WHERE incident_lot_id IN (SELECT id FROM temperature_incident_lots WHERE incident_id = $inc)
DELETE FROM temperature_incident_lots WHERE incident_id = $inc
DELETE FROM temperature_incidents WHERE id = $inc
INSERT INTO audit_logs (table_name, record_id, operation, user_id) VALUES ('temperature_incidents', $inc, 'DELETE', 1)
SQL
