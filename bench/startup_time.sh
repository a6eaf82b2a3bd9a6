#!/usr/bin/env bash
# Start-up time: exec of the desktop application to the themed login page painted, under Xvfb.
# Polls the screen (xwd + ImageMagick, about 80 ms per poll) until the page's dark-green
# background covers the top of the screen. Needs xvfb, x11-apps (xwd) and imagemagick.
# Usage: bench/startup_time.sh [build folder] [runs, default 5]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-5}"
DISP=":$((70 + RANDOM % 20))"
Xvfb "$DISP" -screen 0 1280x800x24 >/dev/null 2>&1 &
XP=$!
trap 'kill $XP 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$DISP"
for run in $(seq "$RUNS"); do
  T=$(mktemp -d)
  t0=$(date +%s%N)
  MIRELVA_DATA_DIR=$T/d MIRELVA_LOG_DIR=$T/l "$BUILD/mirelva" >/dev/null 2>&1 &
  P=$!
  while :; do
    g=$(xwd -root -silent 2>/dev/null | convert xwd:- -crop 1280x250+0+0 -fuzz 20% -fill white -opaque '#2e7d32' \
          -fill black +opaque white -format '%[fx:mean]' info: 2>/dev/null || true)
    if [[ -n "$g" ]] && awk "BEGIN{exit !($g > 0.01)}"; then break; fi
    if (( ($(date +%s%N) - t0) > 10000000000 )); then echo "run $run: no page within 10 s"; break; fi
  done
  t1=$(date +%s%N)
  echo "run $run: $(( (t1 - t0) / 1000000 )) ms"
  kill $P; wait $P 2>/dev/null || true
  rm -rf "$T"
done
