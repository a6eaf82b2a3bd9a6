#include "repositories/traceability_repository.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "db/rows.h"
#include "repositories/recall_repository.h"

namespace mirelva::repositories::traceability_repository {
namespace {

// A walked lot's details as read: its place in the walk, and whether its lot or food row was
// missing.
struct TracedLotRow {
  int64_t place = 0;
  std::string lot_number;
  std::string food_name;
  std::string supplier_name;
  std::optional<std::string> production_date;
  std::optional<std::string> expiration_date;
  std::optional<std::string> status_code;
  int64_t missing = 0;
};
MIRELVA_PAYLOAD(TracedLotRow, place, lot_number, food_name, supplier_name, production_date, expiration_date,
                status_code, missing);

struct SaleRow {
  int64_t lot_id = 0;
  std::optional<std::string> customer_name;
  std::optional<std::string> document_number;
  std::optional<std::string> sale_date;
  std::optional<double> quantity;
};
MIRELVA_PAYLOAD(SaleRow, lot_id, customer_name, document_number, sale_date, quantity);

// The details of the lots of a JSON array of lot ids, each with its place in the array.
constexpr std::string_view kTracedLotsSql =
    "SELECT j.key, l.number, f.name, COALESCE(c.legal_name, ''), l.production_date, l.expiration_date, ls.code, "
    "l.id IS NULL OR f.id IS NULL FROM json_each(?) j "
    "LEFT JOIN lots l ON l.id = j.value LEFT JOIN foods f ON f.id = l.food_id "
    "LEFT JOIN companies c ON c.id = l.supplier_id LEFT JOIN lot_status ls ON ls.id = l.status_id";

// The lots one step away from a lot in the walk's direction: the outputs of the batches that used
// it and the lots it is a component of (forward), or the ingredients of the batch that made it and
// its components (backward), as the lot links keep them (each pair once).
constexpr std::string_view kForwardStep = "SELECT target_lot_id FROM lot_links WHERE source_lot_id = ?1";
constexpr std::string_view kBackwardStep =
    "SELECT source_lot_id FROM lot_links INDEXED BY idx_lot_links_target WHERE target_lot_id = ?1";

// The lots reached from `lot_id`, each with the fewest steps that reach it, down to
// kMaxWalkDepth steps (the rows of the recursive walk of recall_repository grouped by lot), found
// level by level, each lot's links read once; in walk order: by depth, then lot id. A link to no
// lot id (NULL) gives nullopt: the walk would list a lot that does not exist.
DbResult<std::optional<std::vector<models::LotDepth>>> walk_levels(db::Connection& c, int64_t lot_id,
                                                                   Direction direction) {
  using Walk = std::optional<std::vector<models::LotDepth>>;
  auto st = c.prepare(direction == Direction::Backward ? kBackwardStep : kForwardStep);
  if (!st) return std::unexpected(st.error());
  std::unordered_set<int64_t> seen{lot_id};
  std::vector<int64_t> level{lot_id}, next;
  std::vector<models::LotDepth> out{{lot_id, 0}};
  for (int depth = 1; depth <= recall_repository::kMaxWalkDepth && !level.empty(); ++depth) {
    next.clear();
    for (int64_t from : level) {
      sqlite3_reset(st->raw());
      if (auto b = st->bind(1, from); !b) return std::unexpected(b.error());
      while (true) {
        auto more = st->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (sqlite3_column_type(st->raw(), 0) == SQLITE_NULL) return Walk();
        const int64_t to = sqlite3_column_int64(st->raw(), 0);
        if (seen.insert(to).second) next.push_back(to);
      }
    }
    std::sort(next.begin(), next.end());
    for (int64_t id : next) out.push_back({id, depth});
    level.swap(next);
  }
  sqlite3_reset(st->raw());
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
  return TRY_DB(c.query(sql, db::decode_row<models::LotDepth>, lot_id));
}

Result<std::vector<models::TracedLot>> get_traced_lots(db::Connection& c, int64_t lot_id, Direction direction) {
  // The walk in memory, one indexed read of the links per lot reached, instead of the recursive
  // statement, which reads a lot again for every depth it is reached at; then the walked lots'
  // details in one statement.
  auto walked = TRY_DB(walk_levels(c, lot_id, direction));
  if (!walked) return std::unexpected(from_db_error(db::row_not_found()));
  std::string ids = "[";
  for (const auto& w : *walked) {
    if (ids.size() > 1) ids += ',';
    fmt::format_to(std::back_inserter(ids), "{}", w.lot_id);
  }
  ids += ']';
  auto rows = TRY_DB(c.query(kTracedLotsSql, db::decode_row<TracedLotRow>, ids));
  std::vector<models::TracedLot> out(walked->size());
  for (auto& r : rows) {
    if (r.missing || r.place < 0 || static_cast<size_t>(r.place) >= out.size())
      return std::unexpected(from_db_error(db::row_not_found()));
    const auto& w = (*walked)[static_cast<size_t>(r.place)];
    models::TracedLot& t = out[static_cast<size_t>(r.place)];
    t.lot_id = w.lot_id;
    t.lot_number = std::move(r.lot_number);
    t.food_name = std::move(r.food_name);
    t.supplier_name = std::move(r.supplier_name);
    t.production_date = std::move(r.production_date);
    t.expiration_date = std::move(r.expiration_date);
    t.depth = w.depth;
    t.is_root = w.lot_id == lot_id;
    t.status_code = std::move(r.status_code);
  }
  if (rows.size() != out.size()) return std::unexpected(from_db_error(db::row_not_found()));
  return out;
}

Result<std::vector<std::pair<int64_t, models::TracedLotSale>>> get_lots_sales(db::Connection& c,
                                                                              const std::vector<int64_t>& lot_ids) {
  std::string ids = "[";
  for (size_t i = 0; i < lot_ids.size(); ++i) {
    if (i) ids += ',';
    ids += std::to_string(lot_ids[i]);
  }
  ids += ']';
  auto rows = TRY_DB(c.query(
      "SELECT si.lot_id, c.legal_name AS customer_name, s.document_number, s.sale_date, si.quantity "
      "FROM sale_items si JOIN sales s ON s.id = si.sale_id LEFT JOIN companies c ON c.id = s.customer_id "
      "WHERE si.lot_id IN (SELECT value FROM json_each(?)) ORDER BY s.sale_date DESC, s.id DESC",
      db::decode_row<SaleRow>, ids));
  std::vector<std::pair<int64_t, models::TracedLotSale>> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    if (!r.quantity)
      return std::unexpected(from_db_error(
          DbError{db::kDecodeErrorCode, "error occurred while decoding column \"quantity\": unexpected null"}));
    out.emplace_back(r.lot_id, models::TracedLotSale{std::move(r.customer_name), std::move(r.document_number),
                                                     std::move(r.sale_date), *r.quantity});
  }
  return out;
}

// The pickers ask per company and per produced lot rather than joining every lot and removing
// the repeats: the same rows, without reading every lot of the kitchen.
Result<std::vector<models::TraceableSupplier>> get_traceable_suppliers(db::Connection& c) {
  return TRY_DB(c.query(
      "SELECT c.id AS id, c.legal_name AS name FROM companies c "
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
  return TRY_DB(c.query(sql, db::decode_row<models::TraceableLot>, supplier_id));
}

Result<std::vector<models::TraceableLot>> get_supplier_lots_after(db::Connection& c, int64_t supplier_id,
                                                                  const std::string& after_number, int64_t after_id,
                                                                  int64_t limit) {
  static const std::string sql =
      kSupplierLots + "AND l.number >= ?2 AND (l.number > ?2 OR l.id > ?3) " + kLotOrder + " LIMIT ?4";
  return TRY_DB(c.query(sql, db::decode_row<models::TraceableLot>, supplier_id, after_number, after_id, limit));
}

Result<std::vector<models::TraceableLot>> get_internal_lots(db::Connection& c) {
  static const std::string sql = kInternalLots + kLotOrder;
  return TRY_DB(c.query(sql, db::decode_row<models::TraceableLot>));
}

Result<std::vector<models::TraceableLot>> get_internal_lots_after(db::Connection& c, const std::string& after_number,
                                                                  int64_t after_id, int64_t limit) {
  static const std::string sql =
      kInternalLotsOnNumber + "AND l.number >= ?1 AND (l.number > ?1 OR l.id > ?2) " + kLotOrder + " LIMIT ?3";
  return TRY_DB(c.query(sql, db::decode_row<models::TraceableLot>, after_number, after_id, limit));
}

}  // namespace mirelva::repositories::traceability_repository
