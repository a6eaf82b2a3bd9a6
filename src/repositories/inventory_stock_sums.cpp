// The dashboard's stock of the lots, added up from the kept running sums of stock_sums on.
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "db/stock_sums_sql.h"
#include "repositories/inventory_repository.h"

namespace mirelva::repositories::inventory_repository {

Result<StockSumsRead> read_stock_sums(db::Connection& c) {
  // The statements these sums stand for are
  //   SELECT COUNT(*), CAST(COALESCE(SUM(avail), 0) AS REAL) over the lots in stock, and
  //   SELECT COALESCE(NULLIF(fc.name, ''), 'Altro'), CAST(SUM(avail) AS REAL) over the same lots
  //   joined to their food and its category, GROUP BY fc.id;
  // both add the lots in lot order (the in-stock index's order). The kept rows hold those sums up
  // to a lot; the lots after it are added here in the same order, one by one, so each sum is the
  // same to the last bit.
  StockSumsRead out;
  std::unordered_map<int64_t, std::optional<int64_t>> category_of;
  {
    std::map<std::optional<int64_t>, std::string> labels;
    auto st =
        TRY(c.prepare("SELECT f.id, fc.id, COALESCE(NULLIF(fc.name, ''), 'Altro') FROM foods f "
                      "LEFT JOIN food_categories fc ON fc.id = f.category_id"));
    while (TRY(st.step())) {
      auto row = st.row();
      const auto category = row.opt_int64(1);
      category_of.emplace(row.int64(0), category);
      labels.try_emplace(category, row.text(2));
    }
    out.labels.assign(std::make_move_iterator(labels.begin()), std::make_move_iterator(labels.end()));
  }

  StockSummary all;
  std::map<std::optional<int64_t>, CategorySum> by_category;
  int64_t through = std::numeric_limits<int64_t>::min();
  {
    auto st =
        TRY(c.prepare("SELECT through_lot_id FROM stock_sums WHERE scope = 0 ORDER BY through_lot_id DESC LIMIT 1"));
    if (TRY(st.step())) through = sqlite3_column_int64(st.raw(), 0);
  }
  if (through != std::numeric_limits<int64_t>::min()) {
    auto st = TRY(c.prepare("SELECT scope, category_id, lots, quantity FROM stock_sums WHERE through_lot_id = ?1"));
    TRY(st.bind(1, through));
    while (TRY(st.step())) {
      sqlite3_stmt* r = st.raw();
      const int64_t lots = sqlite3_column_int64(r, 2);
      const double quantity = sqlite3_column_double(r, 3);
      if (sqlite3_column_int64(r, 0) == 0) {
        all = StockSummary{lots, quantity};
      } else {
        std::optional<int64_t> category;
        if (sqlite3_column_type(r, 1) != SQLITE_NULL) category = sqlite3_column_int64(r, 1);
        by_category[category] = CategorySum{category, lots, quantity};
      }
    }
  }

  auto snapshot = [&] {
    StockSums s{all, {}};
    s.categories.reserve(by_category.size());
    for (const auto& [category, sum] : by_category) s.categories.push_back(sum);
    return s;
  };
  // Rows are kept where the walk crosses a stride of lot ids and where it stops, so that a change
  // to an older lot sends the next reader back to the stride before it, not to the first lot.
  constexpr int64_t kStride = db::kStockSumsStride;
  int64_t last_kept = through;
  int64_t next_stride = through < 0 ? 0 : (through / kStride + 1) * kStride;
  int64_t last_lot = through;
  bool read_any = false;
  {
    auto st = TRY(
        c.prepare("SELECT lot_id, food_id, dashboard_available FROM lot_balances INDEXED BY idx_lot_balances_in_stock "
                  "WHERE dashboard_available > 0 AND ROUND(dashboard_available, 6) > 0 AND lot_id > ?1"));
    TRY(st.bind(1, through));
    while (TRY(st.step())) {
      sqlite3_stmt* r = st.raw();
      const int64_t lot = sqlite3_column_int64(r, 0);
      if (lot >= next_stride) {
        const int64_t at = lot / kStride * kStride - 1;
        if (at > last_kept && at >= 0) {
          out.to_keep.emplace_back(at, snapshot());
          last_kept = at;
        }
        next_stride = (lot / kStride + 1) * kStride;
      }
      const double available = sqlite3_column_double(r, 2);
      ++all.lots;
      all.quantity += available;
      if (sqlite3_column_type(r, 1) != SQLITE_NULL) {
        if (auto it = category_of.find(sqlite3_column_int64(r, 1)); it != category_of.end()) {
          CategorySum& sum = by_category[it->second];
          sum.category_id = it->second;
          ++sum.lots;
          sum.quantity += available;
        }
      }
      last_lot = lot;
      read_any = true;
    }
  }
  if (read_any && last_lot > last_kept) out.to_keep.emplace_back(last_lot, snapshot());
  out.sums = snapshot();
  return out;
}

DbResult<void> keep_stock_sums(db::Connection& c, const std::vector<std::pair<int64_t, StockSums>>& rows) {
  if (rows.empty()) return {};
  for (const auto& [through, sums] : rows) {
    TRY(c.execute("DELETE FROM stock_sums WHERE through_lot_id = ?1", through));
    TRY(
        c.execute("INSERT INTO stock_sums (through_lot_id, scope, category_id, lots, quantity) "
                  "VALUES (?1, 0, NULL, ?2, ?3)",
                  through, sums.all.lots, sums.all.quantity));
    for (const auto& category : sums.categories)
      TRY(
          c.execute("INSERT INTO stock_sums (through_lot_id, scope, category_id, lots, quantity) "
                    "VALUES (?1, 1, ?2, ?3, ?4)",
                    through, category.category_id, category.lots, category.quantity));
  }
  // Where an earlier reader stopped is of no use once a later one has gone further.
  TRY(c.execute("DELETE FROM stock_sums WHERE through_lot_id < ?1 AND (through_lot_id + 1) % ?2 <> 0",
                rows.back().first, db::kStockSumsStride));
  return {};
}

std::vector<models::CategoryPoint> stock_by_category(const StockSumsRead& read) {
  // Groups in the order of the category id, no category (NULL) first, before the order by value,
  // as the statement's grouping gives them; only groups some lot in stock was added to.
  std::map<std::optional<int64_t>, const CategorySum*> sums;
  for (const auto& s : read.sums.categories)
    if (s.lots > 0) sums.emplace(s.category_id, &s);
  std::vector<models::CategoryPoint> out;
  out.reserve(sums.size());
  for (const auto& [category, label] : read.labels)
    if (auto it = sums.find(category); it != sums.end())
      out.push_back(models::CategoryPoint{label, it->second->quantity});
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.value > y.value; });
  return out;
}

}  // namespace mirelva::repositories::inventory_repository
