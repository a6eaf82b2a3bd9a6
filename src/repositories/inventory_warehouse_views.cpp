// The warehouse views of received lots: what came in, went out and is left per purchased food.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>

#include "db/rows.h"
#include "repositories/inventory_repository.h"

namespace mirelva::repositories::inventory_repository {

Result<std::vector<models::WarehouseSituationDto>> get_warehouse_situation(db::Connection& c) {
  // The answer is, per food with received lots, SUM(warehouse_in), SUM(warehouse_out) and
  // SUM(warehouse_available) of those lots' balances in lot order (the balance index's order),
  // joined to the food and its producer, by food name. Each food's kept sums (food_balances) are
  // those sums up to a lot; the lots after it are added here one by one, in lot order, the way
  // SQLite's SUM adds values, so the result is the same to the last bit. A food without kept sums
  // (one of its lots changed since the start) is added up here from its first lot.
  //
  // Looking for each food's later lots on the food index costs a leaf page of that index per food,
  // pages spread over the whole index that a large kitchen's page cache does not keep between
  // calls. Most foods' kept sums reach one of the newest lots, so the newest lots are read instead
  // in one walk of the balances from a lot id on (`from`), and only the foods whose kept sums stop
  // before it are looked up one by one. `from` is chosen where the rows walked and the foods looked
  // up cost least together.
  struct Kept {
    int64_t through = 0;
    int64_t lots = 0;
    double in = 0, out = 0, available = 0;
  };
  std::unordered_map<int64_t, Kept> kept;
  std::vector<int64_t> throughs;
  {
    auto st = TRY(c.prepare(
        "SELECT food_id, through_lot_id, lots, warehouse_in, warehouse_out, warehouse_available FROM food_balances"));
    while (TRY(st.step())) {
      sqlite3_stmt* s = st.raw();
      kept[sqlite3_column_int64(s, 0)] =
          Kept{sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_double(s, 3),
               sqlite3_column_double(s, 4), sqlite3_column_double(s, 5)};
      throughs.push_back(sqlite3_column_int64(s, 1));
    }
  }
  // A lookup on the food index against the rows walked in its stead: a row of the balances comes
  // from pages read in order, a lookup mostly reads pages of its own (on the full ten-year kitchen
  // about 5 us a lookup against 0.1 us a row walked; 48 gave the shortest call there, within a few
  // percent of the best at scale 0.1).
  constexpr int64_t kRowsPerLookup = 48;
  int64_t from = std::numeric_limits<int64_t>::max();
  if (!throughs.empty()) {
    auto last = TRY(c.query_optional("SELECT MAX(lot_id) FROM lot_balances",
                                     [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
    const int64_t newest = last.value_or(0);
    std::sort(throughs.begin(), throughs.end(), std::greater<>());
    const auto foods = static_cast<int64_t>(throughs.size());
    int64_t best = foods;  // nothing walked, every food looked up
    for (int64_t i = 0; i < foods; ++i) {
      if (i + 1 < foods && throughs[i + 1] == throughs[i]) continue;
      if (throughs[i] >= newest) {
        best = foods - (i + 1);
        from = throughs[i];
        continue;
      }
      const int64_t cost = (newest - throughs[i]) / kRowsPerLookup + (foods - (i + 1));
      if (cost < best) {
        best = cost;
        from = throughs[i];
      }
    }
  }
  // The received lots after `from`, in lot order (on the lot id, never on the food index, which
  // would read every received lot), grouped by food.
  struct Balance {
    double in, out, available;
    bool has_in, has_out, has_available;
  };
  std::unordered_map<int64_t, std::vector<Balance>> newer;
  if (from != std::numeric_limits<int64_t>::max()) {
    auto st = TRY(c.prepare(
        "SELECT food_id, lot_id, warehouse_in, warehouse_out, warehouse_available FROM lot_balances NOT INDEXED "
        "WHERE lot_id > ?1 AND lot_type = 'incoming' ORDER BY lot_id"));
    TRY(st.bind(1, from));
    while (TRY(st.step())) {
      sqlite3_stmt* r = st.raw();
      // A food id that is not an integer is no food's, as the lookup by food id finds it.
      if (sqlite3_column_type(r, 0) != SQLITE_INTEGER) continue;
      const int64_t food_id = sqlite3_column_int64(r, 0);
      auto it = kept.find(food_id);
      // Lots a food's kept sums already hold, and foods looked up one by one, are left out.
      if (it == kept.end() || it->second.through < from || sqlite3_column_int64(r, 1) <= it->second.through) continue;
      newer[food_id].push_back(Balance{sqlite3_column_double(r, 2), sqlite3_column_double(r, 3),
                                       sqlite3_column_double(r, 4), sqlite3_column_type(r, 2) != SQLITE_NULL,
                                       sqlite3_column_type(r, 3) != SQLITE_NULL,
                                       sqlite3_column_type(r, 4) != SQLITE_NULL});
    }
  }
  auto rest = TRY(c.prepare(
      "SELECT warehouse_in, warehouse_out, warehouse_available FROM lot_balances INDEXED BY idx_lot_balances_food "
      "WHERE lot_type = 'incoming' AND food_id = ?1 AND lot_id > ?2 ORDER BY lot_id"));
  // The foods in their table's order (their rows read page after page, not one lookup each from the
  // name index), then put in name order from the name index alone. A food's row that does not read
  // keeps its error, given when the food's turn comes in that order.
  struct Listed {
    models::WarehouseSituationDto dto;
    std::optional<DbError> error;
  };
  std::unordered_map<int64_t, Listed> listed;
  auto foods =
      TRY(c.prepare("SELECT f.id, f.gtin, f.name, f.producer_id, p.legal_name FROM foods f CROSS JOIN companies p "
                    "ON p.id = f.producer_id"));
  while (TRY(foods.step())) {
    sqlite3_stmt* f = foods.raw();
    const int64_t food_id = sqlite3_column_int64(f, 0);
    Kept sum;
    sum.through = std::numeric_limits<int64_t>::min();
    if (auto it = kept.find(food_id); it != kept.end()) sum = it->second;
    // SUM skips NULLs; a balance always has its three sums.
    if (sum.through >= from) {
      if (auto it = newer.find(food_id); it != newer.end())
        for (const Balance& b : it->second) {
          if (b.has_in) sum.in += b.in;
          if (b.has_out) sum.out += b.out;
          if (b.has_available) sum.available += b.available;
          ++sum.lots;
        }
    } else {
      sqlite3_reset(rest.raw());
      TRY(rest.bind(1, food_id));
      TRY(rest.bind(2, sum.through));
      while (TRY(rest.step())) {
        sqlite3_stmt* r = rest.raw();
        if (sqlite3_column_type(r, 0) != SQLITE_NULL) sum.in += sqlite3_column_double(r, 0);
        if (sqlite3_column_type(r, 1) != SQLITE_NULL) sum.out += sqlite3_column_double(r, 1);
        if (sqlite3_column_type(r, 2) != SQLITE_NULL) sum.available += sqlite3_column_double(r, 2);
        ++sum.lots;
      }
    }
    if (sum.lots == 0) continue;
    Listed& l = listed[food_id];
    models::WarehouseSituationDto& d = l.dto;
    const db::Row row(f);
    auto read = [&]() -> DbResult<void> {
      d.gtin = TRY(row.get<std::string>(1));
      d.food_name = TRY(row.get<std::string>(2));
      d.producer_id = TRY(row.get<int64_t>(3));
      d.producer_name = TRY(row.get<std::string>(4));
      return {};
    };
    if (auto r = read(); !r) l.error = r.error();
    d.food_id = food_id;
    d.quantity_in = sum.in;
    d.quantity_out = sum.out;
    d.quantity_available = sum.available;
  }
  sqlite3_reset(rest.raw());
  std::vector<models::WarehouseSituationDto> out;
  out.reserve(listed.size());
  auto by_name = TRY(c.prepare("SELECT id FROM foods ORDER BY name, id"));
  while (TRY(by_name.step())) {
    auto it = listed.find(sqlite3_column_int64(by_name.raw(), 0));
    if (it == listed.end()) continue;
    if (it->second.error) return std::unexpected(from_db_error(std::move(*it->second.error)));
    out.push_back(std::move(it->second.dto));
  }
  return out;
}

Result<std::vector<models::WarehouseDetailDto>> get_warehouse_detail(db::Connection& c, const std::string& gtin) {
  static const std::string sql =
      "SELECT l.id, l.number, l.supplier_id, s.legal_name, m.movement_type, m.quantity, m.movement_date "
      "FROM inventory_movements m JOIN lots l ON l.id = m.lot_id JOIN foods f ON f.id = l.food_id "
      "JOIN companies s ON s.id = l.supplier_id WHERE f.gtin = ? AND l.lot_type = 'incoming' "
      "ORDER BY m.movement_date DESC, m.id DESC";
  return TRY(c.query(sql, db::decode_row<models::WarehouseDetailDto>, gtin));
}

}  // namespace mirelva::repositories::inventory_repository
