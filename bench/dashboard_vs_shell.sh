#!/usr/bin/env bash
# The home page's three commands on the ten-year kitchen beside the same SQL in the sqlite3 shell,
# both on the file read-only, today taken as 2025-12-31 (the kitchen's last day). Run from the
# repository root after a build:  bench/dashboard_vs_shell.sh /tmp/kitchen.db
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
DB="${1:?kitchen file}"
ROUNDS="${ROUNDS:-3}"


AVAIL="ROUND(SUM(CASE WHEN movement_type IN ('incoming','production_output') THEN quantity ELSE 0 END) - SUM(CASE WHEN movement_type IN ('sale','waste','production_input','return') THEN quantity ELSE 0 END), 6)"
STOCK="ROUND(CAST(COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming', 'production_output', 'return', 'adjustment') THEN m.quantity WHEN m.movement_type IN ('sale', 'production_input', 'waste') THEN -m.quantity ELSE 0 END), 0.0) AS REAL), 6)"
SERIES="
SELECT strftime('%Y-%m', sale_date) AS label, COUNT(*) AS value FROM sales WHERE sale_date IS NOT NULL AND sale_date <> '' AND sale_date >= '2025-01-01' GROUP BY label ORDER BY label;
SELECT strftime('%Y-%m', document_date) AS label, COUNT(*) AS value FROM delivery_documents WHERE document_date IS NOT NULL AND document_date <> '' AND document_date >= '2025-01-01' GROUP BY label ORDER BY label;
SELECT strftime('%Y-%m', production_date) AS label, COUNT(*) AS value FROM production_batches WHERE production_date IS NOT NULL AND production_date <> '' AND production_date >= '2025-01-01' GROUP BY label ORDER BY label;"
NEEDING="SELECT COUNT(*) FROM lots WHERE status_id IN (SELECT id FROM lot_status WHERE code NOT IN ('active','expired'));"
KPIS="
SELECT COUNT(*) AS lots, CAST(COALESCE(SUM(avail), 0) AS REAL) AS qty FROM (SELECT $AVAIL AS avail FROM inventory_movements GROUP BY lot_id) WHERE avail > 0;
$NEEDING
$SERIES"
ALERTS="
SELECT COALESCE(SUM(CASE WHEN expiry_date < '2025-12-31' THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN expiry_date >= '2025-12-31' AND expiry_date <= '2026-01-30' THEN 1 ELSE 0 END), 0) FROM documents WHERE active = 1 AND expiry_date IS NOT NULL AND expiry_date <> '';
SELECT COUNT(*) FROM (SELECT next_due_date, ROW_NUMBER() OVER (PARTITION BY sanitization_plan_id, CASE WHEN sanitization_plan_id IS NULL THEN equipment_id END, CASE WHEN sanitization_plan_id IS NULL THEN storage_unit_id END, CASE WHEN sanitization_plan_id IS NULL THEN area END, CASE WHEN sanitization_plan_id IS NULL THEN sanitization_type END ORDER BY performed_at DESC, id DESC) AS latest FROM sanitization_logs) WHERE latest = 1 AND next_due_date IS NOT NULL AND next_due_date <> '' AND next_due_date <= '2026-01-07';
SELECT COUNT(*) FROM (SELECT next_due_date, ROW_NUMBER() OVER (PARTITION BY equipment_id, storage_unit_id, maintenance_type ORDER BY performed_at DESC, id DESC) AS latest FROM maintenance_logs) WHERE latest = 1 AND next_due_date IS NOT NULL AND next_due_date <> '' AND next_due_date <= '2026-01-07';
SELECT COUNT(*) FROM temperature_incidents WHERE resolved_at IS NULL OR resolved_at = '';
SELECT COUNT(*) FROM lots WHERE status_id = (SELECT id FROM lot_status WHERE code = 'active') AND expiration_date IS NOT NULL AND expiration_date <> '' AND expiration_date BETWEEN '2025-12-31' AND '2026-01-21';
$NEEDING
SELECT COUNT(*) FROM (SELECT m.lot_id AS lot_id, SUM(CASE WHEN m.movement_type = 'incoming' THEN m.quantity ELSE 0 END) AS received, $STOCK AS stock FROM inventory_movements m GROUP BY m.lot_id) r JOIN lots l ON l.id = r.lot_id WHERE r.received > 0 AND r.stock > 0 AND l.lot_type = 'incoming' AND r.received > COALESCE((SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = r.lot_id AND ls.end_date IS NULL), 0.0);"
CHARTS="
$SERIES
SELECT COALESCE(NULLIF(fc.name, ''), 'Altro') AS label, CAST(SUM(a.avail) AS REAL) AS value FROM (SELECT lot_id, $AVAIL AS avail FROM inventory_movements GROUP BY lot_id HAVING avail > 0) a JOIN lots l ON l.id = a.lot_id JOIN foods f ON f.id = l.food_id LEFT JOIN food_categories fc ON fc.id = f.category_id GROUP BY fc.id ORDER BY value DESC;
SELECT COALESCE(SUM(CASE WHEN t.temperature BETWEEN s.min_temperature AND s.max_temperature THEN 1 ELSE 0 END), 0) AS in_range, COALESCE(SUM(CASE WHEN t.temperature < s.min_temperature OR t.temperature > s.max_temperature THEN 1 ELSE 0 END), 0) AS out_of_range FROM temperature_logs t JOIN storage_units s ON s.id = t.storage_unit_id WHERE t.recorded_at >= '2025-01-01' AND t.recorded_at <> '';"

# Paired rounds on the shared machine: the three commands (one benchmark process, one call each),
# then the same SQL in one shell session per command (a session running a bare SELECT taken off).
session_ms() {
  local sql="$1" s e
  s=$(date +%s%N)
  { echo ".output /dev/null"; echo "$sql"; } | sqlite3 -readonly "$DB"
  e=$(date +%s%N)
  echo $(((e - s) / 1000000))
}
for round in $(seq "$ROUNDS"); do
  MIRELVA_DASHBOARD_DB="$DB" "$BUILD/mirelva_bench" --benchmark_filter='BM_Dashboard/' 2>/dev/null |
    awk -v r="$round" '/^BM_Dashboard/ { printf "round %s dispatcher %s: %s ms\n", r, $1, $2 }'
  for name in KPIS ALERTS CHARTS; do
    echo "round $round sqlite3 shell $name: $(( $(session_ms "${!name}") - $(session_ms "SELECT 1;") )) ms"
  done
done
uptime
