// LAN routes of recalls, of the lot consequences and of the descendants preview: the writes act as
// the token's owner and answer their message as text, the reads the page command's JSON.
#include "models/recall_models.h"
#include "services/recall_service.h"
#include "services/user_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::recall {
namespace {
namespace service = services::recall_service;

constexpr std::string_view kOwnerOnlyRecallDelete = "Solo il titolare può eliminare un richiamo";
constexpr std::string_view kOwnerOnlyReopen = "Solo il titolare può riaprire un lotto richiamato";

// Undoing a recall makes its lots sellable again: from a LAN device only the owner's token may.
Result<void> require_owner(const WebState& s, Acting by, std::string_view refusal) {
  auto c = TRY(s.pool->acquire());
  return services::user_service::require_owner(*c, by, refusal);
}

Result<std::string> post_apply_consequence(const WebState& s, Acting by, Body<models::ApplyConsequenceDto> body) {
  return service::apply_lot_consequence(*s.pool, *body, by);
}

Result<std::vector<models::DescendantLot>> post_descendants_preview(const WebState& s,
                                                                    Body<models::TraceLotParams> body) {
  return service::get_lot_descendants_preview(*s.pool, body->lot_id);
}

Result<std::string> post_recall(const WebState& s, Acting by, Body<models::NewRecallDto> body) {
  return service::create_recall(*s.pool, *body, by);
}

Result<std::string> delete_recall(const WebState& s, Acting by, PathId id) {
  TRY(require_owner(s, by, kOwnerOnlyRecallDelete));
  return service::delete_recall(*s.pool, id, by);
}

Result<std::string> post_reopen(const WebState& s, Acting by, Body<models::RecallReopenParams> body) {
  TRY(require_owner(s, by, kOwnerOnlyReopen));
  return service::reopen_lot(*s.pool, by, body->lot_id, body->reason);
}

Result<std::vector<models::RecallListItem>> get_recalls(const WebState& s) { return service::get_recalls(*s.pool); }

Result<models::RecallPreview> post_recall_preview(const WebState& s, Body<models::RecallPreviewParams> body) {
  return service::preview_recall(*s.pool, body->lot_id);
}

Result<std::vector<models::RecallCustomer>> get_recall_customers(const WebState& s, PathId id) {
  return service::get_recall_customers(*s.pool, id);
}

Result<std::vector<models::BlockedLot>> get_blocked_lots(const WebState& s) {
  return service::get_blocked_lots(*s.pool);
}

}  // namespace

// In the order of the route table: a pattern's 405 lists its methods in registration order.
MIRELVA_ROUTE(POST, "/api/recalls/preview", bearer_read, post_recall_preview);
MIRELVA_ROUTE(POST, "/api/recalls", bearer, post_recall);
MIRELVA_ROUTE(GET, "/api/recalls", bearer, get_recalls);
MIRELVA_ROUTE(GET, "/api/recalls/{id}/customers", bearer, get_recall_customers);
MIRELVA_ROUTE(DELETE, "/api/recalls/{id}", bearer, delete_recall);
MIRELVA_ROUTE(GET, "/api/recalls/blocked-lots", bearer, get_blocked_lots);
MIRELVA_ROUTE(POST, "/api/recalls/reopen", bearer, post_reopen);
MIRELVA_ROUTE(POST, "/api/traceability/apply-consequence", bearer, post_apply_consequence);
MIRELVA_ROUTE(POST, "/api/traceability/descendants-preview", bearer_read, post_descendants_preview);

}  // namespace mirelva::web::handlers::recall
