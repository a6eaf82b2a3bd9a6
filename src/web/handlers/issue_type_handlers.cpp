// LAN route of the issue types.
#include "models/issue_type_models.h"
#include "services/issue_type_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::issue_type {
namespace {

Result<std::vector<models::DbIssueType>> get_issue_types(const WebState& s) {
  return services::issue_type_service::get_issue_types(*s.pool);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/issue-types", bearer, get_issue_types);

}  // namespace mirelva::web::handlers::issue_type
