#!/usr/bin/env bash
# Loads GET /api/users with a valid token over keep-alive HTTPS on loopback with wrk, at 1, 16
# and 128 connections: requests per second, p50/p99 latency, and (with perf) the server's CPU
# time and context switches per request.
# Usage: bench/lan/wrk.sh [build folder] [seconds per run, default 10]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-${MIRELVA_BUILD_DIR:-$ROOT/build}}"
SECS="${2:-10}"
SERVE="$BUILD/mirelva_lan_serve"
source "$ROOT/bench/lan/common.sh"
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)"; exit 1; }
[[ -x "$SERVE" ]] || { echo "build $SERVE first (ninja -C $BUILD mirelva_lan_serve)"; exit 1; }

PORT=$(free_port)
OUT=$(mktemp)
FIFO=$(mktemp -u); mkfifo "$FIFO"
exec 3<>"$FIFO"; rm -f "$FIFO"
"$SERVE" "$PORT" <&3 >"$OUT" 2>&1 &
PID=$!
trap 'exec 3>&-; kill $PID 2>/dev/null; wait $PID 2>/dev/null || true; rm -f "$OUT"' EXIT
for _ in $(seq 100); do grep -q READY "$OUT" 2>/dev/null && break; sleep 0.1; done
read -r _ _ TOKEN < <(grep READY "$OUT")
URL="https://127.0.0.1:$PORT/api/users"
echo "# mirelva: cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), $SECS s per run, $URL"
for C in 1 16 128; do
  load_run mirelva "$URL" "$C" "$SECS" "$PID" -H "Authorization: Bearer $TOKEN"
done
