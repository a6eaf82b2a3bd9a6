// LAN routes of the placements of lots in storage units.
#include "models/placement_models.h"
#include "services/placement_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::placement {
namespace {
namespace service = services::placement_service;

// GET /api/lot-storage: read and written out a page of lots at a time.
HttpResponse get_lot_storage(const WebState& s) {
  return list_text_in_pages<models::LotStorageKey>([pool = s.pool](const models::LotStorageKey* after, size_t limit) {
    return service::get_lot_storage_after(*pool, after, static_cast<int64_t>(limit));
  });
}

// The body is the same list as the page command's; the answer drops the id.
Result<std::string> post_lot_storage(const WebState& s, Body<std::vector<models::LotStorage>> body) {
  TRY(service::set_lot_storage(*s.pool, *body));
  return std::string(service::kAllocatedText);
}

Result<models::JsonText> get_lot_storage_by_unit(const WebState& s, PathId id) {
  return service::get_lot_storage_by_storage_id(*s.pool, id);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/lot-storage", bearer_cached, get_lot_storage);
MIRELVA_ROUTE(POST, "/api/lot-storage", bearer, post_lot_storage);
MIRELVA_ROUTE(GET, "/api/lot-storage/by-storage/{id}", bearer_cached, get_lot_storage_by_unit);

}  // namespace mirelva::web::handlers::placement
