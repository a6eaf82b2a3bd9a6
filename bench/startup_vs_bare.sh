#!/usr/bin/env bash
# Start-up and resident memory of the application beside a bare WebKitGTK window on the same
# Xvfb display, run alternately. The time is from exec to each program's own start-up mark: the
# login page, once its form is laid out, tells the window at the frame after the next one, and
# the window logs the wall clock ("Pagina di accesso disegnata: orologio N ms", milliseconds
# since 1970); the bare window's page does the same and the bare window prints "painted N ms".
# Then the process's VmRSS SETTLE seconds after exec (the web processes of either are separate
# processes and are not counted), and the load average of the moment.
# Usage: [SETTLE=s] bench/startup_vs_bare.sh [build folder] [rounds, default 5]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
ROUNDS="${2:-5}"
SETTLE="${SETTLE:-8}"
source "$ROOT/bench/xvfb_common.sh"
start_xvfb 70 1280x800x24

# wait_for_mark FILE PATTERN T0: prints the number after PATTERN in FILE once it shows there;
# prints "none" after 30 s (a heavily loaded machine).
wait_for_mark() {
  local file=$1 pattern=$2 t0=$3 v
  while :; do
    v=$(sed -n "s/.*${pattern} \([0-9]\+\) .*/\1/p" "$file" 2>/dev/null | head -1)
    if [[ -n "$v" ]]; then echo "$v"; return; fi
    if (( ($(date +%s%N) - t0) > 30000000000 )); then echo none; return; fi
    sleep 0.02
  done
}

# run NAME MARK_FILE PATTERN COMMAND...: prints "NAME paint_ms rss_kb"
run() {
  local name=$1 file=$2 pattern=$3; shift 3
  local T; T=$(mktemp -d)
  file=${file//@/$T}
  local t0 P
  t0=$(date +%s%N)
  MIRELVA_DATA_DIR=$T/d MIRELVA_LOG_DIR=$T/l "$@" >"$T/out" 2>/dev/null &
  P=$!
  local ms; ms=$(wait_for_mark "$file" "$pattern" "$t0")
  [[ "$ms" != none ]] && ms=$(( ms - t0 / 1000000 ))
  local left=$(( SETTLE * 1000 - ($(date +%s%N) - t0) / 1000000 ))
  (( left > 0 )) && sleep "$(awk "BEGIN{print $left/1000}")"
  local rss; rss=$(awk '/^VmRSS/{print $2}' /proc/$P/status 2>/dev/null || echo 0)
  echo "$name $ms $rss $(cut -d' ' -f1 /proc/loadavg)"
  kill $P; wait $P 2>/dev/null || true
  rm -rf "$T"
}

for r in $(seq "$ROUNDS"); do
  run mirelva @/l/mirelva-logs.log "disegnata: orologio" "$BUILD/mirelva"
  run bare @/out "painted" "$BUILD/mirelva_bare_window"
done | tee /dev/stderr | awk '
  { paint[$1] = paint[$1] " " $2; rss[$1] = rss[$1] " " $3; load[$1] = load[$1] " " $4; n[$1]++ }
  END {
    for (k in n) printf "%s: paint ms%s; VmRSS kB%s; load%s\n", k, paint[k], rss[k], load[k]
  }'
