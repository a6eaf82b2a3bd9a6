// LAN routes of quality controls. Writes act as the token's owner, who is also the inspector.
#include "models/quality_control_models.h"
#include "services/quality_control_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::quality_control {
namespace {
namespace service = services::quality_control_service;

// GET /api/own-foods/qcs: read and written out a page of controls at a time.
HttpResponse get_qcs(const WebState& s) {
  return list_text_in_pages<models::QualityControlListKey>(
      [pool = s.pool](const models::QualityControlListKey* after, size_t limit) {
        return service::get_qcs_after(*pool, after, static_cast<int64_t>(limit));
      });
}

Result<models::QualityControlDetail> get_qc_by_id(const WebState& s, PathId id) {
  return service::get_qc_by_id(*s.pool, id);
}

Result<std::string> create_qc(const WebState& s, Acting by, Body<models::InternalQcDto> body) {
  return service::create_qc(*s.pool, std::move(*body), by);
}

Result<std::string> update_qc(const WebState& s, Acting by, Body<models::InternalQcDto> body) {
  return service::update_qc(*s.pool, std::move(*body), by);
}

Result<std::string> delete_qc(const WebState& s, Acting by, PathId id) { return service::delete_qc(*s.pool, id, by); }

}  // namespace

MIRELVA_ROUTE(GET, "/api/own-foods/qcs", bearer, get_qcs);
MIRELVA_ROUTE(POST, "/api/own-foods/qcs", bearer, create_qc);
MIRELVA_ROUTE(PUT, "/api/own-foods/qcs", bearer, update_qc);
MIRELVA_ROUTE(GET, "/api/own-foods/qcs/{id}", bearer, get_qc_by_id);
MIRELVA_ROUTE(DELETE, "/api/own-foods/qcs/{id}", bearer, delete_qc);

}  // namespace mirelva::web::handlers::quality_control
