#!/usr/bin/env bash
# Start-up time: exec of the desktop application to the themed login page painted, under Xvfb.
# Polls the screen (xwd + ImageMagick, about 80 ms per poll) until the page's dark-green
# background covers the top of the screen. Needs xvfb, x11-apps (xwd) and imagemagick.
# Usage: bench/startup_time.sh [build folder] [runs, default 5]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-5}"
source "$ROOT/bench/xvfb_common.sh"
start_xvfb 70 1280x800x24
for run in $(seq "$RUNS"); do
  T=$(mktemp -d)
  t0=$(date +%s%N)
  MIRELVA_DATA_DIR=$T/d MIRELVA_LOG_DIR=$T/l "$BUILD/mirelva" >/dev/null 2>&1 &
  P=$!
  wait_for_login_paint "$t0" || echo "run $run: no page within 10 s"
  t1=$(date +%s%N)
  echo "run $run: $(( (t1 - t0) / 1000000 )) ms"
  kill $P; wait $P 2>/dev/null || true
  rm -rf "$T"
done
