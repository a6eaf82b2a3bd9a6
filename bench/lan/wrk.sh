#!/usr/bin/env bash
# Loads GET /api/users with a valid token over keep-alive HTTPS on loopback with wrk, at 1, 16
# and 128 connections, and prints requests per second and latency percentiles.
# Usage: bench/lan/wrk.sh [build folder] [seconds per run, default 10]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-${MIRELVA_BUILD_DIR:-$ROOT/build}}"
SECS="${2:-10}"
SERVE="$BUILD/mirelva_lan_serve"
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)"; exit 1; }
[[ -x "$SERVE" ]] || { echo "build $SERVE first (ninja -C $BUILD mirelva_lan_serve)"; exit 1; }

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
FIFO=$(mktemp -u); mkfifo "$FIFO"
exec 3<>"$FIFO"; rm -f "$FIFO"
"$SERVE" "$PORT" <&3 >"$BUILD/lan_serve.out" 2>&1 &
PID=$!
trap 'exec 3>&-; kill $PID 2>/dev/null; wait $PID 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q READY "$BUILD/lan_serve.out" 2>/dev/null && break; sleep 0.1; done
read -r _ _ TOKEN < <(grep READY "$BUILD/lan_serve.out")
URL="https://127.0.0.1:$PORT/api/users"
echo "cores: $(nproc); $SECS s per run; $URL"
for C in 1 16 128; do
  T=$(( C < 4 ? C : 4 ))
  echo "== $C connections, $T wrk threads"
  timeout $((SECS + 30)) wrk -t"$T" -c"$C" -d"${SECS}s" --timeout 5s --latency \
    -H "Authorization: Bearer $TOKEN" "$URL" | grep -E "Requests/sec|Latency|50%|75%|90%|99%|requests in|Socket errors|Non-2xx"
done
