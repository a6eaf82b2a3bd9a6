// SQL of tracing: the backward walk over the lot graph, the walked lots with their food, supplier
// and status in one statement, the rows a forward trace is written from (the walked lots, their
// sale lines, the sales, and the names of foods, companies and statuses by id), and the pickers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/recall_models.h"
#include "models/traceability_models.h"

namespace mirelva::repositories::traceability_repository {

enum class Direction { Backward, Forward };

// The recursive table `anc(lot_id, depth)` of the backward walk, seeded with the lot bound to its
// one placeholder: the lot at depth 0, then the ingredient lots of each batch whose output is a
// reached lot and the components of each composition whose parent is a reached lot, one level
// deeper, down to recall_repository::kMaxWalkDepth. Begins with "WITH RECURSIVE".
const std::string& ancestor_walk_cte();

// The backward walk: each reached lot once at its smallest depth, the lot first, then by depth
// and lot id.
Result<std::vector<models::LotDepth>> get_ancestor_lots(db::Connection& c, int64_t lot_id);

// The lots of the walk in that direction, in walk order, each with its food's name, its
// supplier's name ('' without a company), its status code (none without a status row) and
// `is_root`; `sales` is left empty. A walked lot without its `lots` or `foods` row fails the
// whole read like a missing row (Database).
Result<std::vector<models::TracedLot>> get_traced_lots(db::Connection& c, int64_t lot_id, Direction direction);

// The lots reached from `lot_id` in that direction, each once with the fewest steps that reach it
// (at most recall_repository::kMaxWalkDepth): the lot first, then by depth and lot id. A link to
// no lot fails like a missing row (Database).
Result<std::vector<models::LotDepth>> get_walked_lots(db::Connection& c, int64_t lot_id, Direction direction);

using RowVisitor = std::function<DbResult<void>(const db::Row&)>;

// One row for each lot id of the JSON array `lot_ids`, in the array's order: its place in the
// array, number, production_date, expiration_date, food_id, supplier_id, status_id, and 1 when
// the lot has no row (0 otherwise).
Result<void> for_each_lot_row(db::Connection& c, const std::string& lot_ids, const RowVisitor& visit);

// (id, name) of the foods, (id, legal_name) of the companies and (id, code) of the lot statuses
// whose ids are in the JSON array `ids`; an id with no row gives no row.
Result<void> for_each_food_name(db::Connection& c, const std::string& ids, const RowVisitor& visit);
Result<void> for_each_company_name(db::Connection& c, const std::string& ids, const RowVisitor& visit);
Result<void> for_each_status_code(db::Connection& c, const std::string& ids, const RowVisitor& visit);

// A sale line as the lot index holds it.
struct LotSaleLine {
  int64_t lot_id = 0;
  int64_t sale_id = 0;
  std::optional<double> quantity;
  int64_t item_id = 0;
};
MIRELVA_PAYLOAD(LotSaleLine, lot_id, sale_id, quantity, item_id);

// (lot_id, sale_id, quantity, id) of the sale lines of the lots of the JSON array `lot_ids` (each
// id once), read from the lot index alone: a LotSaleLine each.
Result<void> for_each_lot_sale_line(db::Connection& c, const std::string& lot_ids, const RowVisitor& visit);

// (id, customer_id, document_number, sale_date) of the sales of the JSON array `sale_ids`, in the
// array's order; an id with no sale gives no row.
Result<void> for_each_sale_of(db::Connection& c, const std::string& sale_ids, const RowVisitor& visit);

// The pickers.
Result<std::vector<models::TraceableSupplier>> get_traceable_suppliers(db::Connection& c);
// The supplier's incoming lots, and the lots some production made, by number, equal numbers by id.
Result<std::vector<models::TraceableLot>> get_supplier_lots(db::Connection& c, int64_t supplier_id);
Result<std::vector<models::TraceableLot>> get_internal_lots(db::Connection& c);
// At most `limit` rows of those lists that follow (`after_number`, `after_id`) in their order.
Result<std::vector<models::TraceableLot>> get_supplier_lots_after(db::Connection& c, int64_t supplier_id,
                                                                  const std::string& after_number, int64_t after_id,
                                                                  int64_t limit);
Result<std::vector<models::TraceableLot>> get_internal_lots_after(db::Connection& c, const std::string& after_number,
                                                                  int64_t after_id, int64_t limit);

}  // namespace mirelva::repositories::traceability_repository
