#!/bin/sh
# Query plans and timings of the heaviest data-view reads on a generated kitchen.
#   plans.sh KITCHEN.db [views.sql]
# Sample arguments are picked from the file: the purchased and the own-production food with the
# most lots, a received lot that went into productions, an own lot that was sold, unit 7.
# Each read runs three times in the sqlite3 shell; the best wall time is printed.
set -eu
db=$1
views=${2:-$(dirname "$0")/views.sql}
q() { sqlite3 "$db" "$1"; }
food=$(q "SELECT food_id FROM lots WHERE lot_type = 'incoming' GROUP BY food_id ORDER BY COUNT(*) DESC, food_id LIMIT 1")
ifood=$(q "SELECT food_id FROM lots WHERE lot_type = 'internal' GROUP BY food_id ORDER BY COUNT(*) DESC, food_id LIMIT 1")
gtin=$(q "SELECT gtin FROM foods WHERE id = $food")
lot=$(q "SELECT source_lot_id FROM production_batch_ingredients GROUP BY source_lot_id ORDER BY COUNT(*) DESC, source_lot_id LIMIT 1")
ilot=$(q "SELECT si.lot_id FROM sale_items si JOIN lots l ON l.id = si.lot_id WHERE l.lot_type = 'internal' AND l.number LIKE 'S%' ORDER BY si.lot_id DESC LIMIT 1")
[ -n "$ilot" ] || ilot=$(q "SELECT MAX(lot_id) FROM sale_items")
echo "arguments: food=$food internal_food=$ifood gtin=$gtin lot=$lot internal_lot=$ilot unit=7 today=2025-12-31"
params=".parameter set :food $food
.parameter set :internal_food $ifood
.parameter set :gtin \"'$gtin'\"
.parameter set :lot $lot
.parameter set :internal_lot $ilot
.parameter set :unit 7
.parameter set :today \"'2025-12-31'\""
awk '/^-- view: /{if (name) print name "\t" sql; name=$3; sql=""; next} name && !/^--/{sql = sql " " $0} END{print name "\t" sql}' "$views" |
while IFS="$(printf '\t')" read -r name sql; do
  echo
  echo "### $name"
  printf '%s\nEXPLAIN QUERY PLAN %s\n' "$params" "$sql" | sqlite3 "$db" | sed 's/^/    /'
  best=$(for i in 1 2 3; do printf '%s\n.timer on\n.output /dev/null\n%s\n' "$params" "$sql" | sqlite3 "$db" |
    sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p'; done | sort -n | head -1)
  rows=$(printf '%s\nSELECT COUNT(*) FROM (%s);\n' "$params" "$(echo "$sql" | sed 's/;[[:space:]]*$//')" | sqlite3 "$db" 2>/dev/null || echo "?")
  echo "    rows: $rows, best of 3: ${best}s"
done
