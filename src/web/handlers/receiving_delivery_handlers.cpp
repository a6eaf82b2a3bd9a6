// LAN routes of goods receiving: receipt, update and list of deliveries, rejected-lots register.
#include "models/delivery_models.h"
#include "services/receiving_delivery_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::receiving_delivery {
namespace {
namespace service = services::receiving_delivery_service;

Result<std::string> post_delivery(const WebState& s, Acting by, Body<models::DeliveryDto> body) {
  TRY(service::receive_delivery(*s.pool, std::move(*body), by));
  return std::string("Consegna registrata");
}

Result<std::string> put_delivery(const WebState& s, Acting by, Body<models::DeliveryDto> body) {
  TRY(service::update_delivery(*s.pool, std::move(*body), by));
  return std::string("Consegna aggiornata");
}

// GET /api/deliveries: read and written out a page of deliveries at a time.
HttpResponse get_deliveries(const WebState& s) {
  return list_in_pages<models::DeliveryDto>([pool = s.pool](const models::DeliveryDto* after, size_t limit) {
    return service::get_deliveries_after(*pool, after, static_cast<int64_t>(limit));
  });
}

// GET /api/rejected-lots: read and written out a page of rows at a time.
HttpResponse get_rejected_lots(const WebState& s) {
  return list_in_pages<models::DbLotRejected>([pool = s.pool](const models::DbLotRejected* after, size_t limit) {
    return service::get_rejected_lots_page(*pool, after, static_cast<int64_t>(limit));
  });
}

}  // namespace

MIRELVA_ROUTE(POST, "/api/deliveries", bearer, post_delivery);
MIRELVA_ROUTE(PUT, "/api/deliveries", bearer, put_delivery);
MIRELVA_ROUTE(GET, "/api/deliveries", bearer_cached, get_deliveries);
MIRELVA_ROUTE(GET, "/api/rejected-lots", bearer_cached, get_rejected_lots);

}  // namespace mirelva::web::handlers::receiving_delivery
