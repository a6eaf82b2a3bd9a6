#!/usr/bin/env bash
# The mixed load of many tablets (bench/lan/mix.cpp: 70% light reads, 20% writes, 10% heavier
# reads, each tablet its own token and loopback address) against mirelva_lan_serve on a copy of a
# kitchen, and the same load against nginx serving each route's captured answer (the anchor), in
# alternating rounds at 16 and 64 tablets. After each run of the server every acknowledged write
# is looked for in the database file: each must be there exactly once.
#
# Usage: bench/lan/mix.sh KITCHEN_DB [build folder] [seconds per run, default 20] [rounds, default 2]
#   (the kitchen: build/mirelva_kitchen build/src/db/mirelva-empty-db.sqlite3 /tmp/k01.db --scale 0.1)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
KITCHEN="$1"
BUILD="${2:-${MIRELVA_BUILD_DIR:-$ROOT/build}}"
SECS="${3:-20}"
ROUNDS="${4:-2}"
TABLETS="${TABLETS:-16 64}"
SERVE="$BUILD/mirelva_lan_serve"
MIX="$BUILD/mirelva_lan_mix"
source "$ROOT/bench/lan/common.sh"
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[[ -x "$NGINX" ]] || { echo "nginx is missing (apt-get install nginx-light)"; exit 1; }
[[ -x "$SERVE" && -x "$MIX" ]] || { echo "build the bench target first"; exit 1; }

DIR=$(mktemp -d)
NGINX_PID=""
SERVE_PID=""
cleanup() {
  [[ -n "$NGINX_PID" ]] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  [[ -n "$SERVE_PID" ]] && kill "$SERVE_PID" 2>/dev/null && wait "$SERVE_PID" 2>/dev/null
  rm -rf "$DIR"
}
trap cleanup EXIT

UNITS=$(sqlite3 "$KITCHEN" "SELECT COUNT(*) FROM storage_units")
LOTS=$(sqlite3 "$KITCHEN" "SELECT COUNT(*) FROM lots")
USER_ID=$(sqlite3 "$KITCHEN" "SELECT id FROM users WHERE active = 1 ORDER BY id LIMIT 1")
[[ "$(sqlite3 "$KITCHEN" "SELECT MAX(id) FROM storage_units")" == "$UNITS" ]] || echo "# note: storage unit ids have gaps"

# Starts the server on a fresh copy of the kitchen with tokens for $1 tablets; sets PORT, TOKEN.
start_serve() {
  rm -rf "$DIR/srv" && mkdir -p "$DIR/srv/data"
  cp "$KITCHEN" "$DIR/srv/data/mirelva.db"
  start_lan_serve "$DIR/srv" --tablets "$1"
}
stop_serve() {  # SIGTERM: the server stops as the application does (writes in hand end first)
  kill "$SERVE_PID" 2>/dev/null || true
  wait "$SERVE_PID" 2>/dev/null || true
  exec 3>&-
  SERVE_PID=""
}

# Each acknowledged write of the last run, looked for in the file: prints how many are not there
# exactly once.
check_acked() {
  sqlite3 "$DIR/srv/data/mirelva.db" >"$DIR/check.out" <<SQL
CREATE TEMP TABLE acked(k TEXT, m TEXT);
.mode list
.separator " "
.import $DIR/acked acked
CREATE TEMP TABLE got AS
  SELECT 't' AS k, notes AS m, COUNT(*) AS n FROM temperature_logs WHERE notes LIKE 'mix-%' GROUP BY notes
  UNION ALL SELECT 's', area, COUNT(*) FROM sanitization_logs WHERE area LIKE 'mix-%' GROUP BY area;
CREATE INDEX temp.got_km ON got(k, m);
SELECT (SELECT COUNT(*) FROM acked), (SELECT COUNT(*) FROM acked a LEFT JOIN got g ON g.k = a.k AND g.m = a.m WHERE g.n IS NOT 1);
SQL
  read -r acked missing <"$DIR/check.out" || true
  echo "acknowledged writes: ${acked:-0}, not found exactly once: ${missing:-?}"
}

# The anchor's files: every answer the mix asks for, as the server gives it (fetched from it once).
capture() {
  start_serve 1
  local base="https://127.0.0.1:$PORT" r="$DIR/root"
  mkdir -p "$r/api/lot-storage/by-storage" "$r/api/traceability"
  for p in foods companies storage-units users traceability/suppliers sanitization-plans maintenance-plans \
           equipment warehouse; do
    curl -sk -H "Authorization: Bearer $TOKEN" "$base/api/$p" -o "$r/api/$p"
  done
  for u in $(seq "$UNITS"); do
    curl -sk -H "Authorization: Bearer $TOKEN" "$base/api/lot-storage/by-storage/$u" -o "$r/api/lot-storage/by-storage/$u"
  done
  curl -sk -H "Authorization: Bearer $TOKEN" -H "Content-Type: application/json" -d '{"lot_id": 1}' \
    "$base/api/traceability/forward" -o "$r/api/traceability/forward"
  curl -sk -H "Authorization: Bearer $TOKEN" -H "Content-Type: application/json" \
    -d "{\"id\": 0, \"storage_unit_id\": 1, \"recorded_by_user_id\": $USER_ID, \"recorded_at\": \"2026-01-01T08:00\", \"temperature\": 3, \"notes\": \"capture\"}" \
    "$base/api/temperatures" -o "$r/api/temperatures"
  curl -sk -H "Authorization: Bearer $TOKEN" -H "Content-Type: application/json" \
    -d "{\"id\": 0, \"area\": \"capture\", \"sanitization_type\": \"daily\", \"performed_by\": $USER_ID, \"performed_at\": \"2026-01-01\", \"issues\": []}" \
    "$base/api/sanitization-logs" -o "$r/api/sanitization-logs"
  stop_serve
  chmod a+x "$DIR"
  chmod -R a+rX "$r"
}


capture
# A POST is answered with the captured file too (static files refuse it with 405).
start_nginx 'location /api/ { default_type application/json; error_page 405 =200 $uri; }'
echo "# kitchen $(basename "$KITCHEN"): $UNITS units, $LOTS lots; $SECS s per run; $(nproc) cores"
for r in $(seq "$ROUNDS"); do
  for T in $TABLETS; do
    echo "## round $r, $T tablets, load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "# mirelva"
    start_serve "$T"
    "$MIX" "$PORT" "$T" "$SECS" "$UNITS" "$LOTS" "$USER_ID" "$DIR/acked"
    stop_serve
    check_acked
    echo "# nginx"
    "$MIX" "$NGINX_PORT" "$T" "$SECS" "$UNITS" "$LOTS" "$USER_ID" "$DIR/acked-nginx" --any-token x
  done
done
