#!/usr/bin/env bash
# The maintenance and sanitization lists through the dispatcher beside the same SQL run by
# `sqlite3 -json` on the same kitchen file. Run from the repository root after a build:
#   bench/assets_vs_shell.sh KITCHEN_FILE
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
DB="$1"
MIRELVA_KITCHEN_DB="$DB" "$BUILD/mirelva_bench" --benchmark_filter='BM_Assets_' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"  # shell_ms
MAINT_LOGS="SELECT l.id, l.equipment_id, e.code AS equipment_code, e.name AS equipment_name, l.storage_unit_id,
 s.name AS storage_name, l.maintenance_type, l.description, l.performed_by,
 (u.first_name || ' ' || u.last_name) AS performed_by_name, l.performed_at, l.scheduled_date, l.next_due_date,
 l.cost, l.parts_replaced, l.notes, l.created_at, l.created_by FROM maintenance_logs l
 LEFT JOIN equipment e ON e.id = l.equipment_id LEFT JOIN storage_units s ON s.id = l.storage_unit_id
 LEFT JOIN users u ON u.id = l.performed_by ORDER BY l.performed_at DESC, l.id DESC"
MAINT_PLANS="SELECT p.id, p.equipment_id, e.code AS equipment_code, e.name AS equipment_name, p.storage_unit_id,
 s.name AS storage_name, p.maintenance_type, p.interval_days, p.description, p.responsible_user_id,
 (u.first_name || ' ' || u.last_name) AS responsible_name, p.notes, p.active, p.created_at, p.created_by
 FROM maintenance_plans p LEFT JOIN equipment e ON e.id = p.equipment_id
 LEFT JOIN storage_units s ON s.id = p.storage_unit_id LEFT JOIN users u ON u.id = p.responsible_user_id
 ORDER BY p.active DESC, p.maintenance_type, p.id"
echo "sqlite3 -json get_maintenance_logs: $(shell_ms "$MAINT_LOGS")"
echo "sqlite3 -json get_maintenance_plans: $(shell_ms "$MAINT_PLANS")"
SAN_LOGS="SELECT l.id, l.sanitization_plan_id, sp.name AS plan_name, l.storage_unit_id, s.name AS storage_name,
 l.equipment_id, e.name AS equipment_name, l.area, l.sanitization_type, l.performed_by,
 (pu.first_name || ' ' || pu.last_name) AS performed_by_name, l.performed_at, l.verified_by,
 (vu.first_name || ' ' || vu.last_name) AS verified_by_name, l.verified_at, l.outcome, l.products_used, l.notes,
 l.next_due_date, l.created_at FROM sanitization_logs l
 LEFT JOIN sanitization_plans sp ON sp.id = l.sanitization_plan_id LEFT JOIN storage_units s ON s.id = l.storage_unit_id
 LEFT JOIN equipment e ON e.id = l.equipment_id LEFT JOIN users pu ON pu.id = l.performed_by
 LEFT JOIN users vu ON vu.id = l.verified_by ORDER BY l.performed_at DESC, l.id DESC;
 SELECT si.id, si.sanitization_log_id, si.issue_type_id, it.name AS issue_type_name, si.description,
 si.corrective_action, si.resolved, si.resolved_by, (ru.first_name || ' ' || ru.last_name) AS resolved_by_name,
 si.resolved_at FROM sanitization_issues si LEFT JOIN issue_types it ON it.id = si.issue_type_id
 LEFT JOIN users ru ON ru.id = si.resolved_by ORDER BY si.sanitization_log_id, si.id"
echo "sqlite3 -json get_sanitization_logs (both statements): $(shell_ms "$SAN_LOGS")"
echo "query plan of get_maintenance_logs:"
sqlite3 "$DB" "EXPLAIN QUERY PLAN $MAINT_LOGS"
