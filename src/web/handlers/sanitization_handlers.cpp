// LAN routes of the sanitization plans and logs. Writes act as the token's owner. POST and PUT
// share one handler per record: the body's `id` 0 creates, any other id updates that record,
// whatever the method or the path segment (which is not read).
#include "models/sanitization_models.h"
#include "services/sanitization_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::sanitization {
namespace {
namespace service = services::sanitization_service;

Result<std::vector<models::SanitizationPlanWithNames>> get_sanitization_plans(const WebState& s) {
  return service::get_sanitization_plans(*s.pool);
}

Result<models::SanitizationPlanWithNames> save_sanitization_plan(const WebState& s, Acting by,
                                                                 Body<models::SanitizationPlanDto> body) {
  if (body->id == 0) return service::create_sanitization_plan(*s.pool, by, *body);
  return service::update_sanitization_plan(*s.pool, by, *body);
}

Result<std::string> delete_sanitization_plan(const WebState& s, Acting by, PathId id) {
  TRY(service::delete_sanitization_plan(*s.pool, by, id));
  return std::string("Piano eliminato");
}

// GET /api/sanitization-logs: read and written out a page of logs at a time.
HttpResponse get_sanitization_logs(const WebState& s) {
  return list_in_pages<models::SanitizationLogWithIssues>(
      [pool = s.pool](const models::SanitizationLogWithIssues* after, size_t limit) {
        return service::get_sanitization_logs_page(*pool, after, static_cast<int64_t>(limit));
      });
}

Result<models::SanitizationLogWithIssues> save_sanitization_log(const WebState& s, Acting by,
                                                                Body<models::SanitizationLogDto> body) {
  if (body->id == 0) return service::create_sanitization_log(*s.pool, by, *body);
  return service::update_sanitization_log(*s.pool, by, *body);
}

Result<std::string> delete_sanitization_log(const WebState& s, Acting by, PathId id) {
  TRY(service::delete_sanitization_log(*s.pool, by, id));
  return std::string("Voce eliminata");
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/sanitization-plans", bearer_cached, get_sanitization_plans);
MIRELVA_ROUTE(POST, "/api/sanitization-plans", bearer, save_sanitization_plan);
MIRELVA_ROUTE(PUT, "/api/sanitization-plans/{id}", bearer, save_sanitization_plan);
MIRELVA_ROUTE(DELETE, "/api/sanitization-plans/{id}", bearer, delete_sanitization_plan);
MIRELVA_ROUTE(GET, "/api/sanitization-logs", bearer_cached, get_sanitization_logs);
MIRELVA_ROUTE(POST, "/api/sanitization-logs", bearer, save_sanitization_log);
MIRELVA_ROUTE(PUT, "/api/sanitization-logs/{id}", bearer, save_sanitization_log);
MIRELVA_ROUTE(DELETE, "/api/sanitization-logs/{id}", bearer, delete_sanitization_log);

}  // namespace mirelva::web::handlers::sanitization
