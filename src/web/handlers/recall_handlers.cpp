// LAN routes of the lot consequences and of the descendants preview: the consequence is applied
// as the token's owner and answered as text, the preview as the page command's JSON.
#include "models/recall_models.h"
#include "services/recall_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::recall {
namespace {
namespace service = services::recall_service;

Result<std::string> post_apply_consequence(const WebState& s, Acting by, Body<models::ApplyConsequenceDto> body) {
  return service::apply_lot_consequence(*s.pool, *body, by);
}

Result<std::vector<models::DescendantLot>> post_descendants_preview(const WebState& s,
                                                                      Body<models::TraceLotParams> body) {
  return service::get_lot_descendants_preview(*s.pool, body->lot_id);
}

}  // namespace

MIRELVA_ROUTE(POST, "/api/traceability/apply-consequence", bearer, post_apply_consequence);
MIRELVA_ROUTE(POST, "/api/traceability/descendants-preview", bearer, post_descendants_preview);

}  // namespace mirelva::web::handlers::recall
