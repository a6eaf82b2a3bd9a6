#!/usr/bin/env bash
# The LAN server's memory under readers of long lists, on a copy of a kitchen: one lot's food
# renamed to 500 characters, a sale of 38,000 lines on that lot posted over HTTPS (POST
# /api/sales, as a tablet sends it), then mirelva_lan_list_readers (bench/lan/list_readers.cpp)
# runs 8 and 16 readers of each route and reads the server process's VmRSS and VmHWM.
#
# Usage: bench/lan/list_readers.sh KITCHEN_DB [build folder] [ROUTE ...]
#   (the kitchen: build/mirelva_kitchen build/src/db/mirelva-empty-db.sqlite3 /tmp/k01b.sqlite3 \
#      --scale 0.1 --seed 20160101)
#
# The kitchen's lots expired with its ten years: the sold lot's expiry is moved a year on so that
# the sale's lot check accepts it. The name is 500 times U+1F35D, the longest JSON text a name of
# 500 characters gives now that control characters are refused (UTF-8 is written as it is).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
KITCHEN="$1"
BUILD="${2:-${MIRELVA_BUILD_DIR:-$ROOT/build}}"
shift $(($# < 2 ? $# : 2))
LINES=38000
SERVE="$BUILD/mirelva_lan_serve"
READERS="$BUILD/mirelva_lan_list_readers"
source "$ROOT/bench/lan/common.sh"
[[ -x "$SERVE" && -x "$READERS" ]] || { echo "build the bench target first"; exit 1; }

DIR=$(mktemp -d)
SERVE_PID=""
cleanup() {
  [[ -n "$SERVE_PID" ]] && kill "$SERVE_PID" 2>/dev/null && wait "$SERVE_PID" 2>/dev/null
  rm -rf "$DIR"
}
trap cleanup EXIT

mkdir -p "$DIR/srv/data"
DB="$DIR/srv/data/mirelva.db"
cp "$KITCHEN" "$DB"
# The internal lot with the most left in stock; its food and a customer.
read -r LOT FOOD < <(sqlite3 -separator ' ' "$DB" "
  SELECT l.id, l.food_id FROM lots l JOIN lot_balances b ON b.lot_id = l.id
  WHERE l.lot_type = 'internal' AND l.number LIKE 'L%' AND l.status_id = 1 ORDER BY b.stock DESC, l.id LIMIT 1")
CUSTOMER=$(sqlite3 "$DB" "SELECT id FROM companies WHERE company_type = 'customer' ORDER BY id LIMIT 1")
sqlite3 "$DB" "
  UPDATE lots SET expiration_date = date('now', 'localtime', '+1 year') WHERE id = $LOT;
  UPDATE foods SET name = replace(hex(zeroblob(500)), '00', char(127837)) WHERE id = $FOOD;"

start_lan_serve "$DIR/srv"
echo "# kitchen $(basename "$KITCHEN"), lot $LOT (food $FOOD), customer $CUSTOMER; $(nproc) cores"
echo "# server at READY: $(awk '/VmRSS/ { print int($2 / 1024) " MB" }' "/proc/$SERVE_PID/status")"

# The sale, as a tablet posts it: $LINES lines of 0.001 on the one lot.
python3 - "$CUSTOMER" "$LOT" "$LINES" >"$DIR/sale.json" <<'PY'
import json, sys
customer, lot, lines = (int(a) for a in sys.argv[1:4])
items = [{"lot_id": lot, "quantity": 0.001} for _ in range(lines)]
print(json.dumps({"customer_id": customer, "sale_date": "2026-03-01", "items": items}, separators=(",", ":")))
PY
LOAD=$(cut -d' ' -f1 /proc/loadavg)
START=$(date +%s.%N)
ANSWER=$(curl -sk --max-time 600 -H "Authorization: Bearer $TOKEN" -H "Content-Type: application/json" \
  --data-binary @"$DIR/sale.json" -w ' %{http_code}' "https://127.0.0.1:$PORT/api/sales")
END=$(date +%s.%N)
echo "# sale of $LINES lines ($(stat -c %s "$DIR/sale.json") bytes): $ANSWER in $(echo "$END - $START" | bc) s (load $LOAD)"
[[ "$ANSWER" == *" 200" ]] || exit 1
echo "# server after the sale: $(awk '/VmRSS/ { print int($2 / 1024) " MB" }' "/proc/$SERVE_PID/status")"

"$READERS" "$PORT" "$TOKEN" "$SERVE_PID" "$@"
