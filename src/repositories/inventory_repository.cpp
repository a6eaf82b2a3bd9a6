#include "repositories/inventory_repository.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "db/lot_balances_sql.h"
#include "db/rows.h"
#include "db/stock_sums_sql.h"
#include "models/quality_control_models.h"
#include "util/time_text.h"

namespace mirelva::repositories::inventory_repository {
namespace {

constexpr std::string_view kAddingTypes = "'incoming', 'production_output', 'return', 'adjustment'";
constexpr std::string_view kSubtractingTypes = "'sale', 'production_input', 'waste'";

// The warehouse view counts as in only what was received, returned or adjusted.
constexpr std::string_view kWarehouseInTypes = "'incoming', 'return', 'adjustment'";
constexpr std::string_view kWarehouseOutTypes = "'sale', 'production_input', 'waste'";

DbResult<int64_t> first_int(const db::Row& r) { return r.int64(0); }

// A 'waste' movement, dated `date` (also its update time), with the origin and the notes that tell
// which write-off it is (a recall, a quality control, a temperature incident).
Result<void> insert_waste_movement(db::Connection& c, int64_t lot_id, double quantity, int64_t unit_of_measure_id,
                                   const std::string& date, std::optional<int64_t> origin_id, std::string_view notes,
                                   Acting by) {
  TRY_DB(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, notes, created_by, updated_at, updated_by) VALUES (?, 'waste', ?, ?, ?, ?, ?, ?, ?, ?)",
                lot_id, quantity, unit_of_measure_id, date, origin_id, notes, by.id, date, by.id));
  return {};
}

// Deletes the movements `remove` names (bound to `args`), all of them of the lots `held`, adding
// each lot's balances up again once after the statement instead of once for every row it deletes:
// the lots are held in balance_holds meanwhile, in the caller's transaction, and let go after.
template <class... A>
DbResult<void> delete_adding_up_once(db::Connection& c, const std::vector<int64_t>& held, std::string_view remove,
                                     const A&... args) {
  for (int64_t lot_id : held) TRY(c.execute("INSERT OR IGNORE INTO balance_holds (lot_id) VALUES (?)", lot_id));
  auto deleted = c.execute(remove, args...);
  for (size_t i = 0; deleted && i < held.size(); ++i) {
    if (auto r = c.execute(db::kDeleteLotBalance, held[i]); !r) deleted = std::unexpected(r.error());
    if (deleted) {
      if (auto r = c.execute(db::kFillLotBalance, held[i]); !r) deleted = std::unexpected(r.error());
    }
  }
  // Let go whatever happened: a hold left behind would keep the triggers away from the lot.
  auto released = c.execute("DELETE FROM balance_holds");
  if (!deleted) return std::unexpected(deleted.error());
  if (!released) return std::unexpected(released.error());
  return {};
}

template <class T>
DbResult<void> read_named(const db::Row& r, std::string_view column, T& out) {
  out = TRY(r.get<T>(column));
  return {};
}

// The stock formulas cast to REAL, so a value of another storage class is a fault of the query.
DbResult<void> expect_real(const db::Row& r, int i) {
  static const char* names[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
  const int t = r.type(i);
  if (t == SQLITE_FLOAT) return {};
  return std::unexpected(
      DbError{db::kDecodeErrorCode, fmt::format("error occurred while decoding column \"{}\": mismatched types; "
                                                "expected REAL, found {}",
                                                r.name(i), t >= 1 && t <= 5 ? names[t] : "")});
}

}  // namespace

std::string lot_stock_sum(std::string_view m) {
  // Read to the millionth: quantities are kept to the hundredth, and a sum of decimal quantities
  // misses its value by far less (0,3 - 0,2 - 0,1 is not 0), which must neither leave a used-up
  // lot with a trace of stock nor refuse a use of all of it.
  return fmt::format(
      "ROUND(CAST(COALESCE(SUM(CASE WHEN {0}.movement_type IN ({1}) THEN {0}.quantity "
      "WHEN {0}.movement_type IN ({2}) THEN -{0}.quantity ELSE 0 END), 0.0) AS REAL), 6)",
      m, kAddingTypes, kSubtractingTypes);
}

std::string lot_stock_of(std::string_view lot_id) {
  // The lot's balance row holds this very sum, kept as its movements are written; read to the
  // millionth as lot_stock_sum reads it.
  return fmt::format(
      "ROUND(COALESCE((SELECT stock_b.stock FROM lot_balances stock_b WHERE stock_b.lot_id = {}), 0.0), 6)", lot_id);
}

Result<double> get_lot_availability(db::Connection& c, int64_t lot_id) {
  static const std::string sql = "SELECT " + lot_stock_sum("m") + " FROM inventory_movements m WHERE m.lot_id = ?";
  auto v = TRY_DB(c.query_optional(
      sql,
      [](const db::Row& r) -> DbResult<double> {
        TRY(expect_real(r, 0));
        return r.real(0);
      },
      lot_id));
  return v.value_or(0.0);
}

Result<std::optional<NegativeStock>> find_negative_stock(db::Connection& c, const std::vector<int64_t>& lot_ids) {
  static const std::string sql = "SELECT l.number, " + lot_stock_of("l.id") + " AS stock FROM lots l WHERE l.id = ?";
  for (int64_t id : lot_ids) {
    auto row = TRY_DB(c.query_optional(
        sql,
        [](const db::Row& r) -> DbResult<NegativeStock> {
          return NegativeStock{r.text(0), r.real(1)};
        },
        id));
    // Quantities are kept to the hundredth; a sum of them may miss 0 by far less.
    if (row && row->stock < -1e-6) {
      row->stock = std::round(row->stock * 1e6) / 1e6;
      return row;
    }
  }
  return std::nullopt;
}

DbResult<models::AvailableLotDto> decode_available_lot(const db::Row& r) {
  models::AvailableLotDto out;
  TRY(read_named(r, "lot_id", out.lot_id));
  std::optional<std::string> number;
  TRY(read_named(r, "lot_number", number));
  out.lot_number = number.value_or(std::string());
  TRY(read_named(r, "expiration_date", out.expiration_date));
  if (const int i = r.index_of("quantity_available"); i < 0) {
    TRY(read_named(r, "quantity_available", out.quantity_available));
  } else {
    TRY(expect_real(r, i));
    out.quantity_available = r.real(i);
  }
  std::optional<int64_t> unit;
  TRY(read_named(r, "unit_of_measure_id", unit));
  out.unit_of_measure_id = unit.value_or(0);
  TRY(read_named(r, "um_symbol", out.um_symbol));
  return out;
}

Result<void> create_sale_movement(db::Connection& c, int64_t lot_id, double quantity,
                                  std::optional<int64_t> unit_of_measure_id, int64_t sale_id, Acting by) {
  const std::string now = util::now_local();
  TRY_DB(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, created_by, updated_at, updated_by) VALUES (?, 'sale', ?, ?, ?, ?, ?, ?, ?)",
                lot_id, quantity, unit_of_measure_id, now, sale_id, by.id, now, by.id));
  return {};
}

Result<void> create_recall_waste_movement(db::Connection& c, int64_t lot_id, double quantity,
                                          int64_t unit_of_measure_id, int64_t recall_id, Acting by) {
  return insert_waste_movement(c, lot_id, quantity, unit_of_measure_id, util::now_local(), recall_id,
                               models::kRecallWasteNotes, by);
}

Result<void> delete_recall_waste_movements(db::Connection& c, int64_t lot_id, int64_t recall_id) {
  TRY_DB(c.execute(
      "DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = 'waste' AND origin_id = ? AND notes = ?",
      lot_id, recall_id, models::kRecallWasteNotes));
  return {};
}

Result<void> move_recall_waste_movements(db::Connection& c, int64_t lot_id, int64_t from, int64_t to, Acting by) {
  TRY_DB(
      c.execute("UPDATE inventory_movements SET origin_id = ?, updated_at = ?, updated_by = ? "
                "WHERE lot_id = ? AND movement_type = 'waste' AND origin_id = ? AND notes = ?",
                to, util::now_local(), by.id, lot_id, from, models::kRecallWasteNotes));
  return {};
}

Result<int64_t> create_temperature_waste_movement(db::Connection& c, int64_t lot_id, double quantity,
                                                  int64_t unit_of_measure_id, const std::string& date, Acting by) {
  TRY(insert_waste_movement(c, lot_id, quantity, unit_of_measure_id, date, std::nullopt, models::kTemperatureWasteNotes,
                            by));
  return c.last_insert_rowid();
}

Result<void> create_qc_waste_movement(db::Connection& c, int64_t lot_id, double quantity, int64_t unit_of_measure_id,
                                      int64_t entry_id, Acting by) {
  return insert_waste_movement(c, lot_id, quantity, unit_of_measure_id, util::now_local(), entry_id,
                               models::kQcWasteNotes, by);
}

Result<void> delete_qc_waste_movement(db::Connection& c, int64_t lot_id, int64_t entry_id) {
  TRY_DB(c.execute(
      "DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = 'waste' AND origin_id = ? AND notes = ?",
      lot_id, entry_id, models::kQcWasteNotes));
  return {};
}

Result<int64_t> delete_waste_movement_by_id(db::Connection& c, int64_t id, int64_t lot_id) {
  return TRY_DB(
      c.execute("DELETE FROM inventory_movements WHERE id = ? AND lot_id = ? AND movement_type = 'waste'", id, lot_id));
}

Result<void> create_production_output_movement(db::Connection& c, int64_t lot_id, double quantity,
                                               int64_t unit_of_measure_id, const std::string& date, int64_t batch_id,
                                               Acting by) {
  TRY_DB(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, created_by, updated_at, updated_by) VALUES (?, 'production_output', ?, ?, ?, ?, ?, ?, ?)",
                lot_id, quantity, unit_of_measure_id, date, batch_id, by.id, date, by.id));
  return {};
}

Result<void> create_production_input_movement(db::Connection& c, const std::string& date, int64_t lot_id,
                                              double quantity, int64_t unit_of_measure_id, int64_t batch_id,
                                              Acting by) {
  TRY_DB(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, created_by, updated_at, updated_by) VALUES (?, 'production_input', ?, ?, ?, ?, ?, ?, ?)",
                lot_id, quantity, unit_of_measure_id, date, batch_id, by.id, date, by.id));
  return {};
}

Result<int64_t> count_other_movements(db::Connection& c, int64_t lot_id, std::string_view movement_type,
                                      int64_t origin_id) {
  auto n =
      TRY_DB(c.query_optional("SELECT COUNT(*) FROM inventory_movements WHERE lot_id = ? "
                              "AND NOT (movement_type = ? AND origin_id IS ?)",
                              first_int, lot_id, movement_type, origin_id));
  return n.value_or(0);
}

Result<void> create_movement(db::Connection& c, const models::LotDto& line, int64_t lot_id,
                             int64_t delivery_document_id, Acting by) {
  if (!(line.accepted_quantity > 0)) return {};
  const std::string now = util::now_local();
  TRY_DB(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, created_by, updated_at, updated_by) VALUES (?, 'incoming', ?, ?, ?, ?, ?, ?, ?)",
                lot_id, line.accepted_quantity, line.unit_of_measure_id, now, delivery_document_id, by.id, now, by.id));
  return {};
}

Result<std::vector<IncomingMovement>> get_incoming_movements(db::Connection& c, int64_t lot_id,
                                                             int64_t delivery_document_id) {
  return TRY_DB(
      c.query("SELECT id, quantity, unit_of_measure_id FROM inventory_movements "
              "WHERE lot_id = ? AND movement_type = 'incoming' AND origin_id = ? ORDER BY id",
              db::decode_row<IncomingMovement>, lot_id, delivery_document_id));
}

Result<void> update_movement_quantity(db::Connection& c, int64_t id, double quantity, int64_t unit_of_measure_id,
                                      Acting by) {
  TRY_DB(
      c.execute("UPDATE inventory_movements SET quantity = ?, unit_of_measure_id = ?, updated_at = ?, updated_by = ? "
                "WHERE id = ?",
                quantity, unit_of_measure_id, util::now_local(), by.id, id));
  return {};
}

Result<void> delete_movement_by_id(db::Connection& c, int64_t id) {
  TRY_DB(c.execute("DELETE FROM inventory_movements WHERE id = ?", id));
  return {};
}

Result<void> delete_sale_movements(db::Connection& c, int64_t sale_id) {
  // A sale may take thousands of lines from one lot: the lot is added up once, not once a line.
  const auto lots =
      TRY_DB(c.query("SELECT DISTINCT lot_id FROM inventory_movements WHERE origin_id = ? AND movement_type = 'sale'",
                     first_int, sale_id));
  TRY_DB(delete_adding_up_once(
      c, lots, "DELETE FROM inventory_movements WHERE origin_id = ? AND movement_type = 'sale'", sale_id));
  return {};
}

Result<void> delete_incoming_movement(db::Connection& c, int64_t lot_id, int64_t delivery_document_id) {
  TRY_DB(c.execute("DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = 'incoming' AND origin_id = ?",
                   lot_id, delivery_document_id));
  return {};
}

Result<int64_t> count_incoming_movements(db::Connection& c, int64_t lot_id) {
  auto n = TRY_DB(c.query_optional(
      "SELECT COUNT(*) FROM inventory_movements WHERE lot_id = ? AND movement_type = 'incoming'", first_int, lot_id));
  return n.value_or(0);
}

Result<void> delete_movement(db::Connection& c, int64_t lot_id, std::string_view movement_type, int64_t origin_id) {
  // A batch may take many ingredients from one lot: the lot is added up once.
  TRY_DB(delete_adding_up_once(
      c, {lot_id}, "DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = ? AND origin_id = ?", lot_id,
      movement_type, origin_id));
  return {};
}

Result<std::vector<models::ProductionLotMovement>> get_production_lot_movements(db::Connection& c, int64_t lot_id) {
  // Waste movements are written by quality controls (origin: the control's lot entry), recalls and
  // temperature incidents (origins in other number spaces): only a quality-control waste, known by
  // its notes, is looked up among the controls.
  static const std::string sql = std::string(
      "SELECT m.id, m.lot_id, m.movement_type, m.quantity, m.movement_date, m.notes, um.symbol AS um_symbol, "
      "COALESCE(CASE "
      "WHEN m.movement_type IN ('production_output', 'production_input') THEN "
      "(SELECT pb.batch_code FROM production_batches pb WHERE pb.id = m.origin_id) "
      "WHEN m.movement_type = 'sale' THEN (SELECT s.document_number FROM sales s WHERE s.id = m.origin_id) "
      "WHEN m.movement_type = 'waste' AND m.notes = ?1 THEN "
      "(SELECT qc.protocol_number FROM quality_control_lots qcl JOIN quality_controls qc ON qc.id = "
      "qcl.quality_control_id WHERE qcl.id = m.origin_id) "
      "END, '') AS origin_label "
      "FROM inventory_movements m LEFT JOIN units_of_measure um ON um.id = m.unit_of_measure_id "
      "WHERE m.lot_id = ?2 ORDER BY m.movement_date, m.id");
  return TRY_DB(c.query(sql, db::decode_row<models::ProductionLotMovement>, models::kQualityControlWasteNotes, lot_id));
}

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
    auto st = TRY_DB(c.prepare(
        "SELECT food_id, through_lot_id, lots, warehouse_in, warehouse_out, warehouse_available FROM food_balances"));
    while (TRY_DB(st.step())) {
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
    auto last = TRY_DB(c.query_optional("SELECT MAX(lot_id) FROM lot_balances", first_int));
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
    auto st = TRY_DB(c.prepare(
        "SELECT food_id, lot_id, warehouse_in, warehouse_out, warehouse_available FROM lot_balances NOT INDEXED "
        "WHERE lot_id > ?1 AND lot_type = 'incoming' ORDER BY lot_id"));
    TRY_DB(st.bind(1, from));
    while (TRY_DB(st.step())) {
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
  auto rest = TRY_DB(c.prepare(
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
      TRY_DB(c.prepare("SELECT f.id, f.gtin, f.name, f.producer_id, p.legal_name FROM foods f CROSS JOIN companies p "
                       "ON p.id = f.producer_id"));
  while (TRY_DB(foods.step())) {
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
      TRY_DB(rest.bind(1, food_id));
      TRY_DB(rest.bind(2, sum.through));
      while (TRY_DB(rest.step())) {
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
  auto by_name = TRY_DB(c.prepare("SELECT id FROM foods ORDER BY name, id"));
  while (TRY_DB(by_name.step())) {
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
  return TRY_DB(c.query(sql, db::decode_row<models::WarehouseDetailDto>, gtin));
}

namespace {
constexpr std::string_view kDashboardAvail =
    "ROUND(SUM(CASE WHEN movement_type IN ('incoming','production_output') THEN quantity ELSE 0 END) - "
    "SUM(CASE WHEN movement_type IN ('sale','waste','production_input','return') THEN quantity ELSE 0 END), 6)";
}  // namespace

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
        TRY_DB(c.prepare("SELECT f.id, fc.id, COALESCE(NULLIF(fc.name, ''), 'Altro') FROM foods f "
                         "LEFT JOIN food_categories fc ON fc.id = f.category_id"));
    while (TRY_DB(st.step())) {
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
        TRY_DB(c.prepare("SELECT through_lot_id FROM stock_sums WHERE scope = 0 ORDER BY through_lot_id DESC LIMIT 1"));
    if (TRY_DB(st.step())) through = sqlite3_column_int64(st.raw(), 0);
  }
  if (through != std::numeric_limits<int64_t>::min()) {
    auto st = TRY_DB(c.prepare("SELECT scope, category_id, lots, quantity FROM stock_sums WHERE through_lot_id = ?1"));
    TRY_DB(st.bind(1, through));
    while (TRY_DB(st.step())) {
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
    auto st = TRY_DB(
        c.prepare("SELECT lot_id, food_id, dashboard_available FROM lot_balances INDEXED BY idx_lot_balances_in_stock "
                  "WHERE dashboard_available > 0 AND ROUND(dashboard_available, 6) > 0 AND lot_id > ?1"));
    TRY_DB(st.bind(1, through));
    while (TRY_DB(st.step())) {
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
