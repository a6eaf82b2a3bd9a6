// LAN routes of tracing and of its pickers: the same JSON as the page commands.
#include "models/recall_models.h"
#include "models/traceability_models.h"
#include "services/traceability_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::traceability {
namespace {
namespace service = services::traceability_service;

Result<std::vector<models::TracedLot>> post_backward(const WebState& s, Body<models::TraceLotParams> body) {
  return service::trace_backward(*s.pool, body->lot_id);
}

Result<models::JsonText> post_forward(const WebState& s, Body<models::TraceLotParams> body) {
  return service::trace_forward(*s.pool, body->lot_id);
}

Result<std::vector<models::TraceableSupplier>> get_suppliers(const WebState& s) {
  return service::get_traceable_suppliers(*s.pool);
}

// `supplier_id` is required, given once; other keys are ignored.
// The lot pickers: read and written out a page of lots at a time.
HttpResponse get_supplier_lots(const WebState& s, Query<int64_t, "supplier_id"> supplier) {
  return list_in_pages<models::TraceableLot>(
      [pool = s.pool, id = supplier.value](const models::TraceableLot* after, size_t limit) {
        return service::get_supplier_lots_page(*pool, id, after, static_cast<int64_t>(limit));
      });
}

HttpResponse get_internal_lots(const WebState& s) {
  return list_in_pages<models::TraceableLot>([pool = s.pool](const models::TraceableLot* after, size_t limit) {
    return service::get_internal_lots_page(*pool, after, static_cast<int64_t>(limit));
  });
}

}  // namespace

MIRELVA_ROUTE(POST, "/api/traceability/backward", bearer_read, post_backward);
MIRELVA_ROUTE(POST, "/api/traceability/forward", bearer_read, post_forward);
MIRELVA_ROUTE(GET, "/api/traceability/suppliers", bearer_cached, get_suppliers);
MIRELVA_ROUTE(GET, "/api/traceability/supplier-lots", bearer, get_supplier_lots);
MIRELVA_ROUTE(GET, "/api/traceability/internal-lots", bearer, get_internal_lots);

}  // namespace mirelva::web::handlers::traceability
