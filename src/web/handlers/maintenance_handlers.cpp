// LAN routes of the maintenance plans and logs. Writes act as the token's owner. PUT changes
// the record its body's `id` names: the path segment is not read.
#include "models/maintenance_models.h"
#include "services/maintenance_log_service.h"
#include "services/maintenance_plan_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::maintenance {
namespace {
namespace plans = services::maintenance_plan_service;
namespace logs = services::maintenance_log_service;

// Connects the maintenance plan and log routes to two services, one for each kind of record. A
// handler passes on the shared pool, and for a write also the acting user, then returns what the
// service gives back. The deletes replace that result with a fixed text, and the log list is
// fetched page by page through a callback instead of as one vector. The registrations at the end
// bind each handler to its method and path.
Result<std::vector<models::MaintenancePlanWithNames>> get_maintenance_plans(const WebState& s) {
  return plans::get_maintenance_plans(*s.pool);
}

Result<models::MaintenancePlanWithNames> create_maintenance_plan(const WebState& s, Acting by,
                                                                 Body<models::CreateMaintenancePlan> body) {
  return plans::create_maintenance_plan(*s.pool, by, *body);
}

Result<models::MaintenancePlanWithNames> update_maintenance_plan(const WebState& s, Acting by,
                                                                 Body<models::UpdateMaintenancePlan> body) {
  return plans::update_maintenance_plan(*s.pool, by, *body);
}

Result<std::string> delete_maintenance_plan(const WebState& s, Acting by, PathId id) {
  // TRY leaves the handler with the service's error, so the text below is answered only when the
  // delete succeeded.
  TRY(plans::delete_maintenance_plan(*s.pool, by, id));
  return std::string("Piano eliminato");
}

// GET /api/maintenance-logs: read and written out a page of logs at a time.
HttpResponse get_maintenance_logs(const WebState& s) {
  // The callback copies the pool handle instead of capturing `s`, so it does not depend on the
  // handler's reference when a page is fetched.
  return list_in_pages<models::MaintenanceLogWithNames>(
      [pool = s.pool](const models::MaintenanceLogWithNames* after, size_t limit) {
        return logs::get_maintenance_logs_page(*pool, after, static_cast<int64_t>(limit));
      });
}

Result<models::MaintenanceLogWithNames> create_maintenance_log(const WebState& s, Acting by,
                                                               Body<models::CreateMaintenanceLog> body) {
  // The log body is moved into the service, while plan bodies are passed without a move: do not
  // read `body` after this call.
  return logs::create_maintenance_log(*s.pool, by, std::move(*body));
}

Result<models::MaintenanceLogWithNames> update_maintenance_log(const WebState& s, Acting by,
                                                               Body<models::UpdateMaintenanceLog> body) {
  return logs::update_maintenance_log(*s.pool, by, std::move(*body));
}

Result<std::string> delete_maintenance_log(const WebState& s, Acting by, PathId id) {
  TRY(logs::delete_maintenance_log(*s.pool, by, id));
  return std::string("Voce eliminata");
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/maintenance-plans", bearer_cached, get_maintenance_plans);
MIRELVA_ROUTE(POST, "/api/maintenance-plans", bearer, create_maintenance_plan);
// With body id 9, a PUT to /api/maintenance-plans/7 changes plan 9, whereas a DELETE on that same
// path removes plan 7.
MIRELVA_ROUTE(PUT, "/api/maintenance-plans/{id}", bearer, update_maintenance_plan);
MIRELVA_ROUTE(DELETE, "/api/maintenance-plans/{id}", bearer, delete_maintenance_plan);
MIRELVA_ROUTE(GET, "/api/maintenance-logs", bearer_cached, get_maintenance_logs);
MIRELVA_ROUTE(POST, "/api/maintenance-logs", bearer, create_maintenance_log);
MIRELVA_ROUTE(PUT, "/api/maintenance-logs/{id}", bearer, update_maintenance_log);
MIRELVA_ROUTE(DELETE, "/api/maintenance-logs/{id}", bearer, delete_maintenance_log);

}  // namespace mirelva::web::handlers::maintenance
