// SQL of the `issue_categories` table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/issue_category_models.h"

namespace mirelva::repositories::issue_category_repository {

// Every row, active or not, ordered by name.
Result<std::vector<models::DbIssueCategory>> get_issue_categories(db::Connection& c);
// The row whose code equals `code` once the stored code is trimmed; inactive rows included.
Result<std::optional<models::DbIssueCategory>> get_issue_category_by_code(db::Connection& c, const std::string& code);
// One row; no row is the database's row-not-found error.
Result<models::DbIssueCategory> get_issue_category_by_id(db::Connection& c, int32_t id);
// Inserts an active row created by `user_id`, code and name as given; gives the new id.
Result<int64_t> create_issue_category(db::Connection& c, const models::CreateIssueCategory& r, int64_t user_id);
// Rewrites the row `r.id`; gives the number of changed rows.
Result<int64_t> update_issue_category(db::Connection& c, const models::UpdateIssueCategory& r, int64_t user_id);
// Sets `active` to 0; gives the number of changed rows.
Result<int64_t> deactivate_issue_category(db::Connection& c, int32_t id);

}  // namespace mirelva::repositories::issue_category_repository
