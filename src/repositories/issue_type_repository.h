// SQL of the `issue_types` table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/issue_type_models.h"

namespace mirelva::repositories::issue_type_repository {

// Every row, active or not, ordered by name.
Result<std::vector<models::DbIssueType>> get_issue_types(db::Connection& c);
// The row whose code equals `code` once the stored code is trimmed; inactive rows included.
Result<std::optional<models::DbIssueType>> get_issue_type_by_code(db::Connection& c, const std::string& code);
// One row, active or not; no row is the database's row-not-found error.
Result<models::DbIssueType> get_issue_type_by_id(db::Connection& c, int32_t id);
// Inserts an active row created by `user_id`, code and name as given; gives the new id.
Result<int64_t> create_issue_type(db::Connection& c, const models::CreateIssueType& r, int64_t user_id);
// Rewrites the row `r.id`; gives the number of changed rows.
Result<int64_t> update_issue_type(db::Connection& c, const models::UpdateIssueType& r, int64_t user_id);
// Sets `active` to 0; gives the number of changed rows.
Result<int64_t> deactivate_issue_type(db::Connection& c, int32_t id);

}  // namespace mirelva::repositories::issue_type_repository
