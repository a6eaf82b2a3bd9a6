// SQL of tracing: the backward walk over the lot graph, the walked lots with their food, supplier
// and status in one statement, the sale lines of a set of lots (their lines, then their sales),
// and the pickers.
#pragma once

#include <cstdint>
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

// The sale lines of the given lots, newest sale first (sale date, then sale id, descending; a sale
// without a date last), the lines of one sale by lot, quantity and line id, each with its lot id;
// a line whose sale has no row is left out. A line without a quantity fails (Database).
Result<std::vector<std::pair<int64_t, models::TracedLotSale>>> get_lots_sales(db::Connection& c,
                                                                              const std::vector<int64_t>& lot_ids);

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
