#!/usr/bin/env bash
# wrk.sh and nginx.sh one after the other, three rounds (or as many as asked), so that both
# meet the same state of the machine.
# Usage: bench/lan/versus.sh [build folder] [seconds per run, default 10] [rounds, default 3]
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for r in $(seq "${3:-3}"); do
  echo "## round $r"
  "$HERE/wrk.sh" "${1:-}" "${2:-10}"
  "$HERE/nginx.sh" "${1:-}" "${2:-10}"
done
