// Tracing a lot backward to what it was made from and forward to what was made from it and who
// bought it, and the pickers of the lots to trace. Reads only, on a pooled connection.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/json_writer.h"
#include "models/traceability_models.h"

namespace mirelva::services::traceability_service {

// The lot and every lot it was made from, by depth then lot id; `sales` always empty. A lot id
// with no row (or a walked lot without its lot or food row) fails (Database), never [].
Result<std::vector<models::TracedLot>> trace_backward(db::Pool& pool, int64_t lot_id);
// The lot and every lot made from it, by depth then lot id, each with its sale lines newest
// first: the JSON text of that list. Fails as trace_backward.
Result<models::JsonText> trace_forward(db::Pool& pool, int64_t lot_id);

Result<std::vector<models::TraceableSupplier>> get_traceable_suppliers(db::Pool& pool);
Result<std::vector<models::TraceableLot>> get_supplier_lots(db::Pool& pool, int64_t supplier_id);
Result<std::vector<models::TraceableLot>> get_internal_lots(db::Pool& pool);
// At most `limit` rows of those lists that follow the row `after` (from the first when null),
// each page read on its own: the lists read a page at a time.
Result<std::vector<models::TraceableLot>> get_supplier_lots_page(db::Pool& pool, int64_t supplier_id,
                                                                 const models::TraceableLot* after, int64_t limit);
Result<std::vector<models::TraceableLot>> get_internal_lots_page(db::Pool& pool, const models::TraceableLot* after,
                                                                 int64_t limit);

}  // namespace mirelva::services::traceability_service
