#include "repositories/placement_repository.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "db/rows.h"
#include "models/json_writer.h"
#include "repositories/inventory_repository.h"
#include "util/text.h"

namespace mirelva::repositories::placement_repository {

std::string held_placements_sql(std::string_view lot_filter) {
  // What is left is rounded to the millionth: sums of decimal quantities miss their value by far
  // less (0,3 - 0,2 is 0,09999999999999998), and a placement must hold exactly what it got.
  return "SELECT p.id, p.lot_id, p.storage_unit_id, p.quantity, p.start_date, "
         "CAST(MAX(0.0, MIN(p.quantity, ROUND(" +
         inventory_repository::lot_stock_of("p.lot_id") +
         " - COALESCE(SUM(p.quantity) OVER (PARTITION BY p.lot_id ORDER BY p.id DESC "
         "ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0.0), 6))) AS REAL) AS held "
         "FROM lot_storage p WHERE p.end_date IS NULL" +
         (lot_filter.empty() ? std::string() : " AND " + std::string(lot_filter));
}

namespace {

using models::LotWithStorageDto;

// Sum of a lot's open placements.
constexpr std::string_view kAllocated =
    "(SELECT SUM(x.quantity) FROM lot_storage x WHERE x.lot_id = l.id AND x.end_date IS NULL)";

// Which lots a view lists: the received lots (all of them; those whose expiry, food name and
// number lie after (?1, ?2, ?3) — `range`, or from the first for `range_from_start` — and up to
// (?4, ?5, ?6); or every lot of the lot groups named in the JSON array ?1 of [food id, supplier
// id, number], in the array's order).
enum class Scope { all, range, range_from_start, groups };

// The received lots of a range (see Scope), as a condition on the lot `l` and its food `f`; the
// expiry's bounds let the walk start and stop on the index of the received lots' expiry.
// Without statistics the planner takes the index on the lot type instead and reads every received
// lot for each page of the list (the whole list of a large kitchen then outlasts the time an
// answer has to be sent): the range's lots are read on the expiry index by name.
constexpr std::string_view kByExpiry = "INDEXED BY idx_lots_incoming_expiration";

std::string in_range(std::string_view l, std::string_view f, bool from_start) {
  const std::string key = fmt::format("({0}.expiration_date, {1}.name, {0}.number)", l, f);
  std::string out =
      fmt::format("{0}.lot_type = 'incoming' AND {0}.expiration_date <= ?4 AND {1} <= (?4, ?5, ?6)", l, key);
  if (!from_start) out += fmt::format(" AND {0}.expiration_date >= ?1 AND {1} > (?1, ?2, ?3)", l, key);
  return out;
}

std::string view_sql(Scope scope) {
  const std::string stock = inventory_repository::lot_stock_of("l.id");
  // What the lot's open placements hold together: their sum, never more than the stock.
  const std::string allocated =
      "CAST(MAX(0.0, MIN(ROUND(" + stock + ", 6), COALESCE(" + std::string(kAllocated) + ", 0.0))) AS REAL)";
  // What is left of the stock outside every unit.
  const std::string to_allocate =
      "CAST(MAX(0.0, ROUND(" + stock + " - COALESCE(" + std::string(kAllocated) + ", 0.0), 6)) AS REAL)";
  const std::string groups = scope == Scope::groups
                                 ? "(SELECT CAST(key AS INTEGER) AS rank, json_extract(value, '$[0]') AS food_id, "
                                   "json_extract(value, '$[1]') AS supplier_id, json_extract(value, '$[2]') AS number "
                                   "FROM json_each(?1)) g CROSS JOIN "
                                 : "";
  std::string held_of;
  switch (scope) {
    case Scope::all:
      held_of = held_placements_sql("");
      break;
    case Scope::range:
    case Scope::range_from_start:
      held_of = held_placements_sql("p.lot_id IN (SELECT rl.id FROM lots rl " + std::string(kByExpiry) +
                                    " JOIN foods rf ON rf.id = rl.food_id WHERE " +
                                    in_range("rl", "rf", scope == Scope::range_from_start) + ")");
      break;
    case Scope::groups:
      held_of = held_placements_sql(
          "p.lot_id IN (SELECT gl.id FROM json_each(?1) gk JOIN lots gl ON gl.food_id = json_extract(gk.value, '$[0]') "
          "AND gl.supplier_id IS json_extract(gk.value, '$[1]') AND gl.number = json_extract(gk.value, '$[2]'))");
      break;
  }
  // One row per `incoming` movement and placement (the by-unit view, one row per placement with
  // everything that brought the lot in summed, is kept in placement_rows).
  const std::string unit_of_measure = "im.unit_of_measure_id";
  const std::string received = "im.quantity";
  return "WITH held AS (" + held_of +
         ") "
         "SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, l.food_id, l.supplier_id, f.gtin, "
         "f.name AS food_name, " +
         unit_of_measure + " AS unit_of_measure_id, " + received + " AS received_quantity, " + allocated +
         " AS allocated_quantity, " + to_allocate +
         " AS quantity_to_allocate, ls.id AS lot_storage_id, ls.held AS stored_quantity, ls.start_date, "
         "NULL AS end_date, su.id AS storage_unit_id, su.code, su.name AS storage_name, "
         "(SELECT GROUP_CONCAT(st.name, ', ') FROM storage_unit_type sut "
         "JOIN storage_types st ON st.id = sut.storage_type WHERE sut.storage_id = su.id) AS storage_type, "
         "su.min_temperature, su.max_temperature "
         "FROM " +
         groups + "lots l " + std::string(scope == Scope::range || scope == Scope::range_from_start ? kByExpiry : "") +
         " JOIN foods f ON f.id = l.food_id "
         "JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'incoming' "
         "LEFT JOIN held ls ON ls.lot_id = l.id AND ls.held > 0 "
         "LEFT JOIN storage_units su ON su.id = ls.storage_unit_id "
         "WHERE l.lot_type = 'incoming'" +
         std::string(scope == Scope::range || scope == Scope::range_from_start
                         ? " AND " + in_range("l", "f", scope == Scope::range_from_start)
                         : "") +
         // The group's lots are found through the (food, supplier, number) index.
         std::string(scope == Scope::groups
                         ? " AND l.food_id = g.food_id AND l.supplier_id IS g.supplier_id AND l.number = g.number"
                         : "") +
         " ORDER BY " + std::string(scope == Scope::groups ? "g.rank, " : "") +
         // Rows alike in all of these come by lot, then by entry and placement.
         "l.expiration_date, f.name, l.number, su.name, l.id, im.id, ls.id";
}

}  // namespace

Result<int64_t> insert_lot_storage(db::Connection& c, int64_t lot_id, int64_t storage_unit_id, double quantity,
                                   const std::string& start_date) {
  TRY(c.execute("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, ?, ?, ?)", lot_id,
                storage_unit_id, quantity, start_date));
  return c.last_insert_rowid();
}

Result<std::optional<double>> held_quantity(db::Connection& c, int64_t id) {
  static const std::string sql =
      "SELECT held FROM (" + held_placements_sql("p.lot_id = (SELECT o.lot_id FROM lot_storage o WHERE o.id = ?1)") +
      ") WHERE id = ?1";
  return TRY(c.query_optional(
      sql, [](const db::Row& r) -> DbResult<double> { return r.real(0); }, id));
}

Result<std::optional<models::LotStorage>> find_lot_storage_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = "SELECT " + db::columns<models::LotStorage>() + " FROM lot_storage WHERE id = ?";
  return TRY(c.query_optional(sql, db::decode_row<models::LotStorage>, id));
}

Result<models::LotStorage> get_lot_storage_by_id(db::Connection& c, int64_t id) {
  auto row = TRY(find_lot_storage_by_id(c, id));
  if (!row) return std::unexpected(AppError::not_found());
  return std::move(*row);
}

Result<void> close_lot_storage(db::Connection& c, const std::string& end_date, int64_t id) {
  TRY(c.execute("UPDATE lot_storage SET end_date = ? WHERE id = ?", end_date, id));
  return {};
}

Result<void> reopen_lot_storage(db::Connection& c, int64_t id) {
  TRY(c.execute("UPDATE lot_storage SET end_date = NULL WHERE id = ?", id));
  return {};
}

Result<std::vector<LotWithStorageDto>> get_lots_with_storage(db::Connection& c) {
  static const std::string sql = view_sql(Scope::all);
  return TRY(c.query(sql, db::decode_row<LotWithStorageDto>));
}

namespace {
// The keys of the next received lots in the view's order, from the first or after (?1, ?2, ?3).
std::string lot_keys_sql(bool after) {
  return std::string(
             "SELECT l.expiration_date, f.name, l.number FROM lots l INDEXED BY idx_lots_incoming_expiration "
             "CROSS JOIN foods f ON f.id = l.food_id WHERE l.lot_type = 'incoming' ") +
         (after ? "AND l.expiration_date >= ?1 AND (l.expiration_date, f.name, l.number) > (?1, ?2, ?3) " : "") +
         "AND EXISTS (SELECT 1 FROM inventory_movements im WHERE im.lot_id = l.id AND im.movement_type = 'incoming') "
         "ORDER BY l.expiration_date, f.name, l.number LIMIT ?4";
}

DbResult<models::LotStorageKey> decode_lot_storage_key(const db::Row& r) {
  return models::LotStorageKey{r.text(0), r.text(1), r.text(2)};
}
}  // namespace

Result<models::TextPage<models::LotStorageKey>> get_lots_with_storage_after(db::Connection& c,
                                                                            const models::LotStorageKey* after,
                                                                            int64_t lots) {
  static const std::string first_keys = lot_keys_sql(false);
  static const std::string next_keys = lot_keys_sql(true);
  static const std::string first_rows = view_sql(Scope::range_from_start);
  static const std::string next_rows = view_sql(Scope::range);
  static const models::LotStorageKey none;
  const models::LotStorageKey& from = after ? *after : none;
  std::vector<models::LotStorageKey> keys;
  if (after)
    keys = TRY(c.query(next_keys, decode_lot_storage_key, from.expiration_date, from.food_name, from.number, lots));
  else
    keys = TRY(c.query(first_keys, decode_lot_storage_key, nullptr, nullptr, nullptr, lots));
  models::TextPage<models::LotStorageKey> page;
  page.rows = keys.size();
  if (keys.empty()) return page;
  page.last = std::move(keys.back());
  const auto& upto = page.last;
  auto st = TRY(c.prepare(after ? next_rows : first_rows));
  TRY(st.bind(1, from.expiration_date));
  TRY(st.bind(2, from.food_name));
  TRY(st.bind(3, from.number));
  TRY(st.bind(4, upto.expiration_date));
  TRY(st.bind(5, upto.food_name));
  TRY(st.bind(6, upto.number));
  bool first = true;
  while (TRY(st.step())) {
    auto row = TRY(db::decode_row<LotWithStorageDto>(st.row()));
    if (!first) page.text += ',';
    first = false;
    models::write_json(page.text, row);
  }
  return page;
}

// Room for one row of the by-unit view as JSON: its keys and numbers take about 400 bytes, the
// rest is the lot's, the food's and the unit's texts.
constexpr size_t kUnitRowBytes = 640;

Result<models::JsonText> get_lots_with_storage_by_unit(db::Connection& c, int64_t unit_id) {
  // The unit's kept rows in the view's order (the unit's name is the same on every row), read on
  // their key; the unit's columns and its types are read once. Each row is written out as it is
  // stepped.
  static const std::string sql =
      "WITH unit AS MATERIALIZED (SELECT su.id, su.code, su.name, (SELECT GROUP_CONCAT(st.name, ', ') "
      "FROM storage_unit_type sut JOIN storage_types st ON st.id = sut.storage_type WHERE sut.storage_id = su.id) "
      "AS storage_type, su.min_temperature, su.max_temperature FROM storage_units su WHERE su.id = ?1) "
      "SELECT r.lot_id, r.lot_number, r.expiration_date, r.food_id, r.supplier_id, r.gtin, r.food_name, "
      "r.unit_of_measure_id, r.received_quantity, r.allocated_quantity, r.quantity_to_allocate, r.lot_storage_id, "
      "r.stored_quantity, r.start_date, NULL AS end_date, su.id AS storage_unit_id, su.code, su.name AS storage_name, "
      "su.storage_type, su.min_temperature, su.max_temperature "
      "FROM placement_rows r CROSS JOIN unit su WHERE r.storage_unit_id = ?1 "
      "ORDER BY r.expiration_date, r.food_name, r.lot_number, r.lot_storage_id";
  // The answer's room is taken once from the number of rows (a few hundred bytes each), rather
  // than grown step by step through copies into fresh memory.
  auto rows = TRY(c.query_optional(
      "SELECT COUNT(*) FROM placement_rows WHERE storage_unit_id = ?1",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, unit_id));
  auto st = TRY(c.prepare(sql));
  TRY(st.bind(1, unit_id));
  std::string out;
  out.reserve(static_cast<size_t>(rows.value_or(0)) * kUnitRowBytes + 2);
  out += '[';
  while (TRY(st.step())) {
    if (out.size() > 1) out += ',';
    out += '{';
    TRY(db::write_row_members<LotWithStorageDto>(st.row(), out));
    out += '}';
  }
  out += ']';
  return models::JsonText(std::move(out));
}

namespace {

// What the tab shows of a lot, in lower case (A-Z only), for the search.
constexpr std::string_view kLotText =
    "lower(l.number || char(10) || COALESCE(l.expiration_date, '') || char(10) || f.name || char(10) || "
    "COALESCE(co.legal_name, ''))";

std::string lots_sql(bool indexed, bool filtered) {
  // Without statistics the planner prefers the index on the lot type and then sorts every lot
  // ever received; the partial index on the expiry gives the walk's order by itself.
  return "SELECT l.food_id, l.supplier_id, l.number, " + std::string(kLotText) + " FROM lots l" +
         (indexed ? " INDEXED BY idx_lots_incoming_expiration" : " NOT INDEXED") +
         " CROSS JOIN foods f ON f.id = l.food_id LEFT JOIN companies co ON co.id = l.supplier_id "
         "WHERE l.lot_type = 'incoming' "
         "AND EXISTS (SELECT 1 FROM inventory_movements im WHERE im.lot_id = l.id AND im.movement_type = 'incoming')" +
         (filtered ? " AND instr(" + std::string(kLotText) + ", ?1) > 0" : "") + " ORDER BY l.expiration_date, l.id";
}

// Received lots read in the tab's order, collected into distinct groups.
struct GroupWalk {
  GroupWalk(int64_t offset, int64_t count) : offset(offset), count(count) {}
  int64_t offset;
  int64_t count;
  std::set<std::tuple<int64_t, std::optional<int64_t>, std::string>> seen;
  int64_t skipped = 0;
  std::vector<LotGroupKey> page;

  bool full() const { return static_cast<int64_t>(page.size()) >= count; }
  void take(const db::Row& row) {
    LotGroupKey key{row.int64(0), row.opt_int64(1), row.text(2)};
    if (!seen.emplace(key.food_id, key.supplier_id, key.number).second) return;
    if (skipped < offset) {
      ++skipped;
      return;
    }
    page.push_back(std::move(key));
  }
};

// A search first walks the lots in the index's order, which is quick when the text is common;
// after this many lots without a full page it reads the whole table once instead and sorts only
// the lots that hold the text, which is quicker when the text is rare.
constexpr int64_t kSearchWalkBudget = 20000;

}  // namespace

Result<std::vector<LotGroupKey>> find_lot_groups(db::Connection& c, const std::string& search, int64_t offset,
                                                 int64_t count) {
  // Received lots in the order of the partial index on their expiry (lots of one expiry in the
  // order they were recorded), so that the walk stops as soon as the page is full instead of
  // sorting every lot ever received.
  static const std::string walk_sql = lots_sql(true, false);
  static const std::string scan_sql = lots_sql(false, true);
  GroupWalk walk(offset, count);
  if (count <= 0) return walk.page;
  const std::string text = util::ascii_lower(search);
  {
    auto st = TRY(c.prepare(walk_sql));
    int64_t read = 0;
    while (!walk.full()) {
      if (!TRY(st.step())) return walk.page;
      auto row = st.row();
      if (!text.empty()) {
        if (++read > kSearchWalkBudget) break;
        if (row.text(3).find(text) == std::string::npos) continue;
      }
      walk.take(row);
    }
    if (walk.full()) return walk.page;
  }
  walk = GroupWalk(offset, count);
  auto st = TRY(c.prepare(scan_sql));
  TRY(st.bind(1, text));
  while (!walk.full() && TRY(st.step())) walk.take(st.row());
  return walk.page;
}

Result<std::vector<LotWithStorageDto>> get_lots_with_storage_of_groups(db::Connection& c,
                                                                       const std::vector<LotGroupKey>& groups) {
  if (groups.empty()) return std::vector<LotWithStorageDto>{};
  static const std::string sql = view_sql(Scope::groups);
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& g : groups) {
    keys.push_back({g.food_id, g.supplier_id ? nlohmann::json(*g.supplier_id) : nlohmann::json(nullptr), g.number});
  }
  return TRY(c.query(sql, db::decode_row<LotWithStorageDto>, keys.dump()));
}

Result<std::vector<OpenPlacement>> get_open_placements(db::Connection& c, int64_t lot_id) {
  return TRY(
      c.query("SELECT id, storage_unit_id, quantity FROM lot_storage "
              "WHERE lot_id = ? AND end_date IS NULL ORDER BY id",
              db::decode_row<OpenPlacement>, lot_id));
}

Result<void> delete_placement(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM lot_storage WHERE id = ?", id));
  return {};
}

Result<std::optional<LotToPlace>> get_lot_to_place(db::Connection& c, int64_t lot_id) {
  return TRY(
      c.query_optional("SELECT l.number, l.lot_type, COALESCE((SELECT SUM(im.quantity) FROM inventory_movements im "
                       "WHERE im.lot_id = l.id AND im.movement_type = 'incoming'), 0.0) FROM lots l WHERE l.id = ?",
                       db::decode_row<LotToPlace>, lot_id));
}

Result<bool> storage_unit_exists(db::Connection& c, int64_t unit_id) {
  auto n = TRY(c.query_optional(
      "SELECT COUNT(*) FROM storage_units WHERE id = ?",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, unit_id));
  return n.value_or(0) > 0;
}

}  // namespace mirelva::repositories::placement_repository
