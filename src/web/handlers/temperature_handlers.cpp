// LAN routes of the temperature readings and the temperature incidents. Writes act as the
// token's owner.
#include "models/temperature_log_models.h"
#include "services/temperature_log_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::temperature {
namespace {
namespace logs = services::temperature_log_service;

Result<std::vector<models::TemperatureLogWithStorage>> get_temperatures(const WebState& s) {
  return logs::get_temperatures(*s.pool);
}

Result<std::string> post_temperature(const WebState& s, Acting by, Body<models::TemperatureLogFromFE> body) {
  return logs::save_temperature(*s.pool, by, *body);
}

Result<std::string> delete_temperature(const WebState& s, Acting by, PathId id) {
  return logs::delete_temperature(*s.pool, by, id);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/temperatures", bearer, get_temperatures);
MIRELVA_ROUTE(POST, "/api/temperatures", bearer, post_temperature);
MIRELVA_ROUTE(DELETE, "/api/temperatures/{id}", bearer, delete_temperature);

}  // namespace mirelva::web::handlers::temperature
