// LAN route of the units of measure.
#include "models/unit_of_measure_models.h"
#include "services/unit_of_measure_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::unit_of_measure {
namespace {

Result<std::vector<models::UnitOfMeasure>> get_units_of_measure(const WebState& s) {
  return services::unit_of_measure_service::get_units_of_measure(*s.pool);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/units-of-measure", bearer, get_units_of_measure);

}  // namespace mirelva::web::handlers::unit_of_measure
