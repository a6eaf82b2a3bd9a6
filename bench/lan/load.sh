#!/usr/bin/env bash
# The bounded load test of the LAN server (loopback only): 30 s, 200 connections, valid and
# invalid tokens, a stop in the middle. Not part of the ctest run because of its length.
# Usage: bench/lan/load.sh [build folder] [seconds] [connections]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-${MIRELVA_BUILD_DIR:-$ROOT/build}}"
ninja -C "$BUILD" mirelva_lan_load >/dev/null
MIRELVA_RESOURCE_DIR="$BUILD" "$BUILD/mirelva_lan_load" "${2:-30}" "${3:-200}"
