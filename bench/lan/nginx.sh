#!/usr/bin/env bash
# The anchor of the LAN figures: nginx from Debian (4 workers, reuseport, TLS 1.3 with a P-256
# certificate like the server's, keep-alive) serving the very answer of GET /api/users that
# mirelva_lan_serve gives (fetched from it first), loaded with wrk the same way as wrk.sh.
# Usage: bench/lan/nginx.sh [build folder] [seconds per run, default 10]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-${MIRELVA_BUILD_DIR:-$ROOT/build}}"
SECS="${2:-10}"
SERVE="$BUILD/mirelva_lan_serve"
source "$ROOT/bench/lan/common.sh"
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[[ -x "$NGINX" ]] || { echo "nginx is missing (apt-get install nginx-light)"; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)"; exit 1; }
command -v curl >/dev/null || { echo "curl is missing (apt-get install curl)"; exit 1; }

DIR=$(mktemp -d)
NGINX_PID=""
cleanup() {
  [[ -n "$NGINX_PID" ]] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  rm -rf "$DIR"
}
trap cleanup EXIT

# The answer, as the application serves it.
PORT=$(free_port)
exec 3<> <(:)
"$SERVE" "$PORT" <&3 >"$DIR/serve.out" 2>&1 &
SERVE_PID=$!
for _ in $(seq 100); do grep -q READY "$DIR/serve.out" 2>/dev/null && break; sleep 0.1; done
read -r _ _ TOKEN < <(grep READY "$DIR/serve.out")
mkdir -p "$DIR/root/api"
curl -sk -H "Authorization: Bearer $TOKEN" "https://127.0.0.1:$PORT/api/users" -o "$DIR/root/api/users"
kill "$SERVE_PID"; wait "$SERVE_PID" 2>/dev/null || true
exec 3>&-

# The workers may run as another user: they read the answer, nothing else.
chmod a+x "$DIR"
chmod -R a+rX "$DIR/root"
start_nginx 'location = /api/users { default_type application/json; }'
WORKERS=$(pgrep -P "$(cat "$DIR/nginx.pid")" | paste -sd, -)
URL="https://127.0.0.1:$NGINX_PORT/api/users"
echo "# nginx $("$NGINX" -v 2>&1 | sed 's/.*\///'): $(stat -c %s "$DIR/root/api/users")-byte answer, load $(cut -d' ' -f1-3 /proc/loadavg), $SECS s per run"
for C in 1 16 128; do
  load_run nginx "$URL" "$C" "$SECS" "$WORKERS"
done
