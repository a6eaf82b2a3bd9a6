// LAN routes of sales: the sale form's lookups, the sale list and detail, and recording,
// changing and deleting a sale as the token's owner. Write routes answer the service's message
// as text, read routes the same JSON as the page commands.
#include "models/sale_models.h"
#include "services/sale_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::sale {
namespace {
namespace service = services::sale_service;

Result<std::vector<models::DbSaleChannel>> get_sale_channels(const WebState& s) {
  return service::get_sale_channels(*s.pool);
}

Result<std::vector<models::SaleableFoodDto>> get_saleable_foods(const WebState& s) {
  return service::get_saleable_foods(*s.pool);
}

// `food_id` is required, given once; other keys are ignored.
Result<std::vector<models::AvailableLotDto>> get_saleable_lots(const WebState& s, Query<int64_t, "food_id"> food) {
  return service::get_saleable_lots(*s.pool, food.value);
}

Result<std::string> post_sale(const WebState& s, Acting by, Body<models::NewSaleDto> body) {
  return service::create_sale(*s.pool, *body, by);
}

// GET /api/sales: read and written out a page of sales at a time.
HttpResponse get_sales(const WebState& s) {
  return list_text_in_pages<models::SaleListKey>([pool = s.pool](const models::SaleListKey* after, size_t limit) {
    return service::get_sales_after(*pool, after, static_cast<int64_t>(limit));
  });
}

Result<models::SaleDetail> get_sale(const WebState& s, PathId id) { return service::get_sale_by_id(*s.pool, id); }

Result<std::string> put_sale(const WebState& s, Acting by, PathId id, Body<models::NewSaleDto> body) {
  return service::update_sale(*s.pool, id, *body, by);
}

Result<std::string> delete_sale(const WebState& s, Acting by, PathId id) {
  return service::delete_sale(*s.pool, id, by);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/sale-channels", bearer, get_sale_channels);
MIRELVA_ROUTE(GET, "/api/saleable-foods", bearer, get_saleable_foods);
MIRELVA_ROUTE(GET, "/api/saleable-lots", bearer, get_saleable_lots);
MIRELVA_ROUTE(POST, "/api/sales", bearer, post_sale);
MIRELVA_ROUTE(GET, "/api/sales", bearer, get_sales);
MIRELVA_ROUTE(GET, "/api/sales/{id}", bearer, get_sale);
MIRELVA_ROUTE(PUT, "/api/sales/{id}", bearer, put_sale);
MIRELVA_ROUTE(DELETE, "/api/sales/{id}", bearer, delete_sale);

}  // namespace mirelva::web::handlers::sale
