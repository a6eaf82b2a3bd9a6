// LAN routes of the read-only catalogues the tablets fill their selects from: allergens, units of
// measure, issue categories and issue types. Each answers its service's list as JSON.
#include "models/allergen_models.h"
#include "models/issue_category_models.h"
#include "models/issue_type_models.h"
#include "models/unit_of_measure_models.h"
#include "services/allergen_service.h"
#include "services/issue_category_service.h"
#include "services/issue_type_service.h"
#include "services/unit_of_measure_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::catalogue {
namespace {

template <auto list>
auto answer_list(const WebState& s) {
  return list(*s.pool);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/allergens", bearer_cached, answer_list<services::allergen_service::get_allergens>);
MIRELVA_ROUTE(GET, "/api/units-of-measure", bearer_cached,
              answer_list<services::unit_of_measure_service::get_units_of_measure>);
MIRELVA_ROUTE(GET, "/api/issue-categories", bearer_cached,
              answer_list<services::issue_category_service::get_issue_categories>);
MIRELVA_ROUTE(GET, "/api/issue-types", bearer_cached, answer_list<services::issue_type_service::get_issue_types>);

}  // namespace mirelva::web::handlers::catalogue
