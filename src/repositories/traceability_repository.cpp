#include "repositories/traceability_repository.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "db/rows.h"
#include "repositories/recall_repository.h"

namespace mirelva::repositories::traceability_repository {
namespace {

// A walked lot's details as read: its place in the walk, and whether its lot or food row was
// missing. The lot's id and its depth come from the walk, its sales from their own read.
struct TracedLotRow : models::TracedLot {
  int64_t place = 0;
  int64_t missing = 0;
};
MIRELVA_PAYLOAD(TracedLotRow, place, lot_number, food_name, supplier_name, production_date, expiration_date,
                status_code, missing);

// The lines of the lots of a JSON array of lot ids, read from their index alone; the sales of a
// JSON array of sale ids, one row each, in the array's order, with their customer's id (the few
// customers' names are read once each, not once per sale).
constexpr std::string_view kSaleLinesSql =
    "SELECT si.lot_id, si.sale_id, si.quantity, si.id FROM json_each(?) j "
    "CROSS JOIN sale_items si ON si.lot_id = j.value";
constexpr std::string_view kSalesOfSql =
    "SELECT s.id, s.customer_id, s.document_number, s.sale_date FROM json_each(?) j "
    "CROSS JOIN sales s ON s.id = j.value";

// A walked lot's own row, each with its place in the array; its food, supplier and status are
// read by id on their own (a few hundred rows for thousands of lots).
constexpr std::string_view kLotRowsSql =
    "SELECT j.key, l.number, l.production_date, l.expiration_date, l.food_id, l.supplier_id, l.status_id, "
    "l.id IS NULL FROM json_each(?) j LEFT JOIN lots l ON l.id = j.value";
constexpr std::string_view kFoodNamesSql =
    "SELECT f.id, f.name FROM json_each(?) j CROSS JOIN foods f ON f.id = j.value";
constexpr std::string_view kCompanyNamesSql =
    "SELECT c.id, c.legal_name FROM json_each(?) j CROSS JOIN companies c ON c.id = j.value";
constexpr std::string_view kStatusCodesSql =
    "SELECT ls.id, ls.code FROM json_each(?) j CROSS JOIN lot_status ls ON ls.id = j.value";

Result<void> visit_rows(db::Connection& c, std::string_view sql, const std::string& ids, const RowVisitor& visit) {
  auto st = TRY(c.prepare(sql));
  TRY(st.bind(1, ids));
  while (TRY(st.step())) TRY(visit(st.row()));
  return {};
}

std::string json_ids(const std::vector<int64_t>& ids) {
  std::string out;
  out.reserve(ids.size() * 8 + 2);
  out += '[';
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    fmt::format_to(std::back_inserter(out), "{}", ids[i]);
  }
  out += ']';
  return out;
}

// The details of the lots of a JSON array of lot ids, each with its place in the array.
constexpr std::string_view kTracedLotsSql =
    "SELECT j.key, l.number, f.name, COALESCE(c.legal_name, ''), l.production_date, l.expiration_date, ls.code, "
    "l.id IS NULL OR f.id IS NULL FROM json_each(?) j "
    "LEFT JOIN lots l ON l.id = j.value LEFT JOIN foods f ON f.id = l.food_id "
    "LEFT JOIN companies c ON c.id = l.supplier_id LEFT JOIN lot_status ls ON ls.id = l.status_id";

// The lots one step away from the lots of a JSON array of lot ids (each once) in the walk's
// direction: the outputs of the batches that used them and the lots they are components of
// (forward), or the ingredients of the batches that made them and their components (backward), as
// the lot links keep them (each pair once).
constexpr std::string_view kForwardStep =
    "SELECT l.target_lot_id FROM json_each(?1) j CROSS JOIN lot_links l ON l.source_lot_id = j.value";
constexpr std::string_view kBackwardStep =
    "SELECT l.source_lot_id FROM json_each(?1) j CROSS JOIN lot_links l INDEXED BY idx_lot_links_target "
    "ON l.target_lot_id = j.value";

// The lots reached from `lot_id`, each with the fewest steps that reach it, down to
// kMaxWalkDepth steps (the rows of the recursive walk of recall_repository grouped by lot), found
// level by level, the links of a whole level read by one statement (each lot's links read once);
// in walk order: by depth, then lot id. A link to no lot id (NULL) gives nullopt: the walk would
// list a lot that does not exist.
DbResult<std::optional<std::vector<models::LotDepth>>> walk_levels(db::Connection& c, int64_t lot_id,
                                                                   Direction direction) {
  using Walk = std::optional<std::vector<models::LotDepth>>;
  auto st = TRY(c.prepare(direction == Direction::Backward ? kBackwardStep : kForwardStep));
  std::unordered_set<int64_t> seen{lot_id};
  std::vector<int64_t> level{lot_id}, next;
  std::vector<models::LotDepth> out{{lot_id, 0}};
  for (int depth = 1; depth <= recall_repository::kMaxWalkDepth && !level.empty(); ++depth) {
    next.clear();
    sqlite3_reset(st.raw());
    TRY(st.bind(1, json_ids(level)));
    while (TRY(st.step())) {
      if (sqlite3_column_type(st.raw(), 0) == SQLITE_NULL) {
        sqlite3_reset(st.raw());
        return Walk();
      }
      const int64_t to = sqlite3_column_int64(st.raw(), 0);
      if (seen.insert(to).second) next.push_back(to);
    }
    std::sort(next.begin(), next.end());
    for (int64_t id : next) out.push_back({id, depth});
    level.swap(next);
  }
  sqlite3_reset(st.raw());
  return Walk(std::move(out));
}

}  // namespace

const std::string& ancestor_walk_cte() {
  static const std::string sql = fmt::format(
      "WITH RECURSIVE anc(lot_id, depth) AS ("
      "SELECT ?, 0 "
      "UNION "
      "SELECT pbi.source_lot_id, d.depth + 1 FROM anc d "
      "JOIN production_batches pb ON pb.output_lot_id = d.lot_id "
      "JOIN production_batch_ingredients pbi ON pbi.production_batch_id = pb.id WHERE d.depth < {0} "
      "UNION "
      "SELECT lc.component_lot_id, d.depth + 1 FROM anc d "
      "JOIN lot_components lc ON lc.parent_lot_id = d.lot_id WHERE d.depth < {0})",
      recall_repository::kMaxWalkDepth);
  return sql;
}

Result<std::vector<models::LotDepth>> get_ancestor_lots(db::Connection& c, int64_t lot_id) {
  static const std::string sql = ancestor_walk_cte() +
                                 " SELECT lot_id, MIN(depth) AS depth FROM anc GROUP BY lot_id "
                                 "ORDER BY depth ASC, lot_id ASC";
  return TRY(c.query(sql, db::decode_row<models::LotDepth>, lot_id));
}

Result<std::vector<models::TracedLot>> get_traced_lots(db::Connection& c, int64_t lot_id, Direction direction) {
  // The walk in memory, one indexed read of the links per lot reached, instead of the recursive
  // statement, which reads a lot again for every depth it is reached at; then the walked lots'
  // details in one statement.
  auto walked = TRY(walk_levels(c, lot_id, direction));
  if (!walked) return std::unexpected(from_db_error(db::row_not_found()));
  // The details are read in lot id order, so that lots on the same page of the table are read
  // together rather than once per level of the walk; each row's place in that order leads back to
  // its place in the walk.
  std::vector<size_t> by_id(walked->size());
  for (size_t i = 0; i < by_id.size(); ++i) by_id[i] = i;
  std::sort(by_id.begin(), by_id.end(), [&](size_t a, size_t b) { return (*walked)[a].lot_id < (*walked)[b].lot_id; });
  std::vector<int64_t> ids;
  ids.reserve(by_id.size());
  for (size_t i : by_id) ids.push_back((*walked)[i].lot_id);
  auto rows = TRY(c.query(kTracedLotsSql, db::decode_row<TracedLotRow>, json_ids(ids)));
  std::vector<models::TracedLot> out(walked->size());
  for (auto& r : rows) {
    if (r.missing || r.place < 0 || static_cast<size_t>(r.place) >= out.size())
      return std::unexpected(from_db_error(db::row_not_found()));
    const size_t place = by_id[static_cast<size_t>(r.place)];
    const auto& w = (*walked)[place];
    models::TracedLot& t = out[place];
    t = std::move(static_cast<models::TracedLot&>(r));
    t.lot_id = w.lot_id;
    t.depth = w.depth;
    t.is_root = w.lot_id == lot_id;
  }
  if (rows.size() != out.size()) return std::unexpected(from_db_error(db::row_not_found()));
  return out;
}

Result<std::vector<models::LotDepth>> get_walked_lots(db::Connection& c, int64_t lot_id, Direction direction) {
  auto walked = TRY(walk_levels(c, lot_id, direction));
  if (!walked) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*walked);
}

Result<void> for_each_lot_row(db::Connection& c, const std::string& lot_ids, const RowVisitor& visit) {
  return visit_rows(c, kLotRowsSql, lot_ids, visit);
}

Result<void> for_each_food_name(db::Connection& c, const std::string& ids, const RowVisitor& visit) {
  return visit_rows(c, kFoodNamesSql, ids, visit);
}

Result<void> for_each_company_name(db::Connection& c, const std::string& ids, const RowVisitor& visit) {
  return visit_rows(c, kCompanyNamesSql, ids, visit);
}

Result<void> for_each_status_code(db::Connection& c, const std::string& ids, const RowVisitor& visit) {
  return visit_rows(c, kStatusCodesSql, ids, visit);
}

Result<void> for_each_lot_sale_line(db::Connection& c, const std::string& lot_ids, const RowVisitor& visit) {
  return visit_rows(c, kSaleLinesSql, lot_ids, visit);
}

Result<void> for_each_sale_of(db::Connection& c, const std::string& sale_ids, const RowVisitor& visit) {
  return visit_rows(c, kSalesOfSql, sale_ids, visit);
}

// The pickers ask per company and per produced lot rather than joining every lot and removing
// the repeats: the same rows, without reading every lot of the kitchen.
Result<std::vector<models::TraceableSupplier>> get_traceable_suppliers(db::Connection& c) {
  return TRY(
      c.query("SELECT c.id AS id, c.legal_name AS name FROM companies c "
              "WHERE EXISTS (SELECT 1 FROM lots l WHERE l.supplier_id = c.id AND l.lot_type = 'incoming') "
              "ORDER BY c.legal_name",
              db::decode_row<models::TraceableSupplier>));
}

namespace {
const std::string kTraceableLotColumns =
    "SELECT l.id AS lot_id, l.number AS lot_number, f.name AS food_name, l.production_date, l.expiration_date "
    "FROM lots l ";
// The supplier's lots on the supplier's index, whose entries end with the number and the id.
const std::string kSupplierLots =
    kTraceableLotColumns + "JOIN foods f ON f.id = l.food_id WHERE l.supplier_id = ?1 AND l.lot_type = 'incoming' ";
const std::string kInternalLotsJoin =
    "JOIN foods f ON f.id = l.food_id WHERE l.id IN (SELECT output_lot_id FROM production_batches) ";
const std::string kInternalLots = kTraceableLotColumns + kInternalLotsJoin;
// A page of them on the number's index, whose entries end with the id: it reads on from its
// first key instead of sorting every produced lot.
const std::string kInternalLotsOnNumber = kTraceableLotColumns + "INDEXED BY idx_lots_number " + kInternalLotsJoin;
const std::string kLotOrder = "ORDER BY l.number, l.id";
}  // namespace

Result<std::vector<models::TraceableLot>> get_supplier_lots(db::Connection& c, int64_t supplier_id) {
  static const std::string sql = kSupplierLots + kLotOrder;
  return TRY(c.query(sql, db::decode_row<models::TraceableLot>, supplier_id));
}

Result<std::vector<models::TraceableLot>> get_supplier_lots_after(db::Connection& c, int64_t supplier_id,
                                                                  const std::string& after_number, int64_t after_id,
                                                                  int64_t limit) {
  static const std::string sql =
      kSupplierLots + "AND l.number >= ?2 AND (l.number > ?2 OR l.id > ?3) " + kLotOrder + " LIMIT ?4";
  return TRY(c.query(sql, db::decode_row<models::TraceableLot>, supplier_id, after_number, after_id, limit));
}

Result<std::vector<models::TraceableLot>> get_internal_lots(db::Connection& c) {
  static const std::string sql = kInternalLots + kLotOrder;
  return TRY(c.query(sql, db::decode_row<models::TraceableLot>));
}

Result<std::vector<models::TraceableLot>> get_internal_lots_after(db::Connection& c, const std::string& after_number,
                                                                  int64_t after_id, int64_t limit) {
  static const std::string sql =
      kInternalLotsOnNumber + "AND l.number >= ?1 AND (l.number > ?1 OR l.id > ?2) " + kLotOrder + " LIMIT ?3";
  return TRY(c.query(sql, db::decode_row<models::TraceableLot>, after_number, after_id, limit));
}

}  // namespace mirelva::repositories::traceability_repository
