// LAN routes of the home page's key figures and alerts: the same JSON as the page commands. The
// bearer token is checked before any query.
#include "models/dashboard_models.h"
#include "services/dashboard_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::dashboard {
namespace {
namespace service = services::dashboard_service;

Result<models::DashboardKpis> get_kpis(const WebState& s) { return service::get_kpis(*s.pool); }

Result<std::vector<models::DashboardAlert>> get_alerts(const WebState& s) { return service::get_alerts(*s.pool); }

}  // namespace

MIRELVA_ROUTE(GET, "/api/dashboard/kpis", bearer, get_kpis);
MIRELVA_ROUTE(GET, "/api/dashboard/alerts", bearer, get_alerts);

}  // namespace mirelva::web::handlers::dashboard
