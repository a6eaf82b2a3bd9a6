// LAN routes of the departments. Writes act as the token's owner. PUT changes the department
// its body's `id` names: the path segment is not read.
#include "models/department_models.h"
#include "services/department_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::department {
namespace {
namespace service = services::department_service;

Result<std::vector<models::DbDepartment>> get_departments(const WebState& s) {
  return service::get_departments(*s.pool);
}

Result<models::DbDepartment> create_department(const WebState& s, Acting by, Body<models::CreateDepartment> body) {
  return service::create_department(*s.pool, by, std::move(*body));
}

Result<models::DbDepartment> update_department(const WebState& s, Acting by, Body<models::UpdateDepartment> body) {
  return service::update_department(*s.pool, by, std::move(*body));
}

Result<std::string> delete_department(const WebState& s, Acting by, PathId id) {
  TRY(service::delete_department(*s.pool, by, id));
  return std::string("Reparto eliminato");
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/departments", bearer_cached, get_departments);
MIRELVA_ROUTE(POST, "/api/departments", bearer, create_department);
MIRELVA_ROUTE(PUT, "/api/departments/{id}", bearer, update_department);
MIRELVA_ROUTE(DELETE, "/api/departments/{id}", bearer, delete_department);

}  // namespace mirelva::web::handlers::department
