// LAN route of the issue categories.
#include "models/issue_category_models.h"
#include "services/issue_category_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::issue_category {
namespace {

// Answers the issue category list by passing the state's pool to the service and returning its
// result, list or error, without changing or filtering it.
Result<std::vector<models::DbIssueCategory>> get_issue_categories(const WebState& s) {
  return services::issue_category_service::get_issue_categories(*s.pool);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/issue-categories", bearer, get_issue_categories);

}  // namespace mirelva::web::handlers::issue_category
