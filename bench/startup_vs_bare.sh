#!/usr/bin/env bash
# Start-up and resident memory of the application beside a bare WebKitGTK window on the same
# Xvfb display, run alternately: exec to the first screen painted in the login page's background
# (the bare window paints the same colour), polled as bench/startup_time.sh does (xwd +
# ImageMagick, about 80 ms per poll), then the process's VmRSS after SETTLE seconds (the web
# processes of either are separate processes and are not counted).
# Usage: bench/startup_vs_bare.sh [build folder] [rounds, default 5]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
ROUNDS="${2:-5}"
SETTLE="${SETTLE:-8}"
source "$ROOT/bench/xvfb_common.sh"
start_xvfb 70 1280x800x24

# run NAME COMMAND...: prints "NAME paint_ms rss_kb"
run() {
  local name="$1"; shift
  local T; T=$(mktemp -d)
  local t0 t1 P
  t0=$(date +%s%N)
  MIRELVA_DATA_DIR=$T/d MIRELVA_LOG_DIR=$T/l "$@" >/dev/null 2>&1 &
  P=$!
  wait_for_login_paint "$t0" || echo "$name: no page within 10 s" >&2
  t1=$(date +%s%N)
  sleep "$SETTLE"
  local rss; rss=$(awk '/^VmRSS/{print $2}' /proc/$P/status 2>/dev/null || echo 0)
  echo "$name $(( (t1 - t0) / 1000000 )) $rss"
  kill $P; wait $P 2>/dev/null || true
  rm -rf "$T"
}

for r in $(seq "$ROUNDS"); do
  run mirelva "$BUILD/mirelva"
  run bare "$BUILD/mirelva_bare_window"
done | tee /dev/stderr | awk '
  { paint[$1] = paint[$1] " " $2; rss[$1] = rss[$1] " " $3; n[$1]++ }
  END {
    for (k in n) printf "%s: paint ms%s; VmRSS kB%s\n", k, paint[k], rss[k]
  }'
