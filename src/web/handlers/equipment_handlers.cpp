// LAN routes of the equipment. Writes act as the token's owner. PUT changes the item its body's
// `id` names: the path segment is not read.
#include "models/equipment_models.h"
#include "services/equipment_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::equipment {
namespace {
namespace service = services::equipment_service;

Result<std::vector<models::EquipmentWithDepartment>> get_equipment(const WebState& s) {
  return service::get_equipment(*s.pool);
}

Result<models::EquipmentWithDepartment> create_equipment(const WebState& s, Acting by,
                                                         Body<models::CreateEquipment> body) {
  return service::create_equipment(*s.pool, by, std::move(*body));
}

Result<models::EquipmentWithDepartment> update_equipment(const WebState& s, Acting by,
                                                         Body<models::UpdateEquipment> body) {
  return service::update_equipment(*s.pool, by, std::move(*body));
}

Result<std::string> delete_equipment(const WebState& s, Acting by, PathId id) {
  TRY(service::delete_equipment(*s.pool, by, id));
  return std::string("Attrezzatura eliminata");
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/equipment", bearer_cached, get_equipment);
MIRELVA_ROUTE(POST, "/api/equipment", bearer, create_equipment);
MIRELVA_ROUTE(PUT, "/api/equipment/{id}", bearer, update_equipment);
MIRELVA_ROUTE(DELETE, "/api/equipment/{id}", bearer, delete_equipment);

}  // namespace mirelva::web::handlers::equipment
