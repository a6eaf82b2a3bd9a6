// Rules of the issue types: as the issue categories, plus a category id of at least 1.
#pragma once

#include <cstdint>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/issue_type_models.h"

namespace mirelva::services::issue_type_service {

Result<std::vector<models::DbIssueType>> get_issue_types(db::Pool& pool);
// Writes made by `by`; each gives the row as stored.
Result<models::DbIssueType> create_issue_type(db::Pool& pool, Acting by, const models::CreateIssueType& p);
Result<models::DbIssueType> update_issue_type(db::Pool& pool, Acting by, const models::UpdateIssueType& p);
Result<void> delete_issue_type(db::Pool& pool, int32_t id);

}  // namespace mirelva::services::issue_type_service
