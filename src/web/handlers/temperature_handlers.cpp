// LAN routes of the temperature readings and the temperature incidents. Writes act as the
// token's owner.
#include "models/temperature_incident_models.h"
#include "models/temperature_log_models.h"
#include "services/temperature_incident_service.h"
#include "services/temperature_log_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::temperature {
namespace {
namespace logs = services::temperature_log_service;
namespace incidents = services::temperature_incident_service;

// GET /api/temperatures: read and written out a page of readings at a time. A reading's text
// is short and each page reads the units and the users again, so the pages are longer.
constexpr size_t kReadingsPerPage = 512;
HttpResponse get_temperatures(const WebState& s) {
  return list_text_in_pages<models::TemperatureLogListKey>(
      [pool = s.pool](const models::TemperatureLogListKey* after, size_t limit) {
        return logs::get_temperatures_after(*pool, after, static_cast<int64_t>(limit));
      },
      kReadingsPerPage);
}

Result<std::string> post_temperature(const WebState& s, Acting by, Body<models::TemperatureLogFromFE> body) {
  return logs::save_temperature(*s.pool, by, *body);
}

Result<std::string> delete_temperature(const WebState& s, Acting by, PathId id) {
  return logs::delete_temperature(*s.pool, by, id);
}

Result<std::vector<models::TemperatureIncidentWithLots>> get_incidents(const WebState& s) {
  return incidents::get_incidents(*s.pool);
}

Result<std::string> delete_incident(const WebState& s, Acting by, PathId id) {
  return incidents::delete_temperature_incident(*s.pool, by, id);
}

Result<std::string> post_incident(const WebState& s, Acting by, Body<models::TemperatureIncidentDto> body) {
  return incidents::save_incident(*s.pool, by, *body);
}

// The incident changed is the one the body names.
Result<std::string> put_incident(const WebState& s, Acting by, Body<models::UpdateTemperatureIncidentDto> body) {
  return incidents::update_incident(*s.pool, by, *body);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/temperatures", bearer_cached, get_temperatures);
MIRELVA_ROUTE(POST, "/api/temperatures", bearer, post_temperature);
MIRELVA_ROUTE(DELETE, "/api/temperatures/{id}", bearer, delete_temperature);
MIRELVA_ROUTE(GET, "/api/temperature-incidents", bearer_cached, get_incidents);
MIRELVA_ROUTE(POST, "/api/temperature-incidents", bearer, post_incident);
MIRELVA_ROUTE(PUT, "/api/temperature-incidents", bearer, put_incident);
MIRELVA_ROUTE(DELETE, "/api/temperature-incidents/{id}", bearer, delete_incident);

}  // namespace mirelva::web::handlers::temperature
