// Rules of the issue categories: trimmed codes and names of at least 2 characters, a code that
// no other row holds (checked in the transaction of the write), soft delete.
#pragma once

#include <cstdint>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/issue_category_models.h"

namespace mirelva::services::issue_category_service {

Result<std::vector<models::DbIssueCategory>> get_issue_categories(db::Pool& pool);
// Writes made by `by`; each gives the row as stored.
Result<models::DbIssueCategory> create_issue_category(db::Pool& pool, Acting by, const models::CreateIssueCategory& p);
Result<models::DbIssueCategory> update_issue_category(db::Pool& pool, Acting by, const models::UpdateIssueCategory& p);
Result<void> delete_issue_category(db::Pool& pool, int32_t id);

}  // namespace mirelva::services::issue_category_service
