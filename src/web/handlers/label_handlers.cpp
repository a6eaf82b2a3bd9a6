// LAN routes of food labels. A default format written through the LAN carries the token's owner.
#include "models/label_models.h"
#include "services/label_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::label {
namespace {
namespace service = services::label_service;

Result<models::LabelData> get_label_data(const WebState& s, PathParam<"lot_id"> lot_id) {
  return service::get_label_data(*s.pool, lot_id);
}

Result<std::vector<models::LabelTemplate>> get_label_templates(const WebState& s, Acting by) {
  return service::get_label_templates(*s.pool, by);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/own-foods/labels/{lot_id}", bearer, get_label_data);
MIRELVA_ROUTE(GET, "/api/own-foods/label-templates", bearer, get_label_templates);

}  // namespace mirelva::web::handlers::label
