#!/usr/bin/env bash
# Idle CPU of the login page: the desktop application under Xvfb on a fresh data folder, left
# alone on its login page; the processor time of the application and its web processes over
# 30 s, as a share of one core, once the page rests (SETTLE seconds after the login page's
# start-up mark in the log, default 25: the logo rests after a turn of 20 s without input, the caret stops blinking after
# GTK's blink timeout of 10 s). Also the colour of the first frames the window shows.
# Needs xvfb, x11-apps (xwd) and imagemagick.
# Usage: [SETTLE=s] bench/login_idle_cpu.sh [build folder] [seconds, default 30]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
SECONDS_IDLE="${2:-30}"
SETTLE="${SETTLE:-25}"
source "$ROOT/bench/xvfb_common.sh"
start_xvfb 90 1366x768x24
T=$(mktemp -d)
trap 'kill $XVFB_PID 2>/dev/null || true; rm -rf "$T"' EXIT

# The application and every process below it.
tree() {
  local p=$1
  echo "$p"
  for c in $(pgrep -P "$p" || true); do tree "$c"; done
}
# Processor time (ticks) of a list of processes.
ticks() {
  local sum=0
  for p in "$@"; do
    [[ -r /proc/$p/stat ]] || continue
    read -r -a f < <(sed 's/^.*) //' "/proc/$p/stat")
    sum=$((sum + f[11] + f[12]))
  done
  echo "$sum"
}

t0=$(date +%s%N)
MIRELVA_DATA_DIR=$T/d MIRELVA_LOG_DIR=$T/l "$BUILD/mirelva" >/dev/null 2>&1 &
P=$!
# The first frames: the colour in the middle of the window's top band until the page shows.
first=""
for i in $(seq 60); do
  c=$(xwd -root -silent 2>/dev/null | convert xwd:- -crop 1x1+300+100 -format '%[hex:p{0,0}]' info: 2>/dev/null || true)
  if [[ -n "$c" && "$c" != "000000" ]]; then
    first="$c after $(( ($(date +%s%N) - t0) / 1000000 )) ms"
    break
  fi
done
echo "first frame: ${first:-none within the polls}"
# The login page drawn: the window's start-up mark in the log (a loaded machine may take far longer
# than the screen poll's 10 s; a rest counted from a give-up would measure the logo still turning).
mark=""
while (( ($(date +%s%N) - t0) < 120000000000 )); do
  mark=$(sed -n 's/.*disegnata: orologio \([0-9]\+\) ms.*/\1/p' "$T/l/mirelva-logs.log" 2>/dev/null | head -1)
  [[ -n "$mark" ]] && break
  sleep 0.1
done
if [[ -n "$mark" ]]; then echo "login page drawn after $(( mark - t0 / 1000000 )) ms"
else echo "no start-up mark within 120 s"; fi
sleep "$SETTLE"   # the logo's last turn and the caret's blink timeout
procs=($(tree "$P"))
hz=$(getconf CLK_TCK)
a=$(ticks "${procs[@]}")
sleep "$SECONDS_IDLE"
procs=($(tree "$P"))
b=$(ticks "${procs[@]}")
echo "load $(cut -d' ' -f1-3 /proc/loadavg); processes: ${#procs[@]}; idle CPU over ${SECONDS_IDLE} s: $(awk "BEGIN{printf \"%.1f\", 100*($b-$a)/$hz/$SECONDS_IDLE}")% of one core"
kill "$P"; wait "$P" 2>/dev/null || true
