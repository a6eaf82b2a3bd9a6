// Rules and transactions of the sanitization plans and the sanitization logs with their issues,
// and the checks both share (type, single target). Writes run in one transaction with one audit
// row for the acting user and answer the record read back on that transaction. These
// operations write no log line of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/sanitization_models.h"

namespace mirelva::services::sanitization_service {

// The six sanitization types, in the order the page lists them; compared byte for byte.
inline constexpr std::string_view kSanitizationTypes[] = {"daily",         "weekly",       "monthly",
                                                          "deep_cleaning", "shift_change", "extraordinary"};

// ---- shared checks
Result<void> validate_sanitization_type(std::string_view type);
// Exactly one of: a storage unit id, an equipment id, an area that is not blank. Ids count
// whatever their value (none is looked up); a blank area does not count.
Result<void> validate_single_target(bool has_storage_unit, bool has_equipment, const std::optional<std::string>& area);
// An outcome is "conforme" or "non_conforme" and needs a verification date; without one, no
// verifier and no verification date may be given (a blank date alone passes).
Result<void> validate_verification(const std::optional<std::string>& outcome, bool has_verifier,
                                   const std::optional<std::string>& verified_at);
// A description that is not blank, then an issue type id above 0.
Result<void> validate_issue(const models::SanitizationIssueDto& issue);

// ---- plans
// Every plan: active ones first, then by type code and name.
Result<std::vector<models::SanitizationPlanWithNames>> get_sanitization_plans(db::Pool& pool);
// The name and the area are stored as received; the payload's `id` and `active` are not used.
Result<models::SanitizationPlanWithNames> create_sanitization_plan(db::Pool& pool, Acting by,
                                                                   const models::SanitizationPlanDto& plan);
Result<models::SanitizationPlanWithNames> update_sanitization_plan(db::Pool& pool, Acting by,
                                                                   const models::SanitizationPlanDto& plan);
// Soft delete: `active` becomes 0; repeating it succeeds and is audited again.
Result<void> delete_sanitization_plan(db::Pool& pool, Acting by, int64_t id);

// ---- logs
// Every log with its issues, from one snapshot of the database.
Result<std::vector<models::SanitizationLogWithIssues>> get_sanitization_logs(db::Pool& pool);
// At most `limit` logs of that list, with their issues, that follow the log `after` (from the
// first when null), read in one short read of their own: the list read a page at a time.
Result<std::vector<models::SanitizationLogWithIssues>> get_sanitization_logs_page(
    db::Pool& pool, const models::SanitizationLogWithIssues* after, int64_t limit);
// NotFound when there is no such log.
Result<models::SanitizationLogWithIssues> get_sanitization_log_by_id(db::Pool& pool, int64_t id);
// The log's columns are stored as received; its issues are inserted in array order.
Result<models::SanitizationLogWithIssues> create_sanitization_log(db::Pool& pool, Acting by,
                                                                  const models::SanitizationLogDto& log);
// Replaces the log's columns and all its issues (new issue rows, in array order).
Result<models::SanitizationLogWithIssues> update_sanitization_log(db::Pool& pool, Acting by,
                                                                  const models::SanitizationLogDto& log);
// Removes the log and, with it, its issues.
Result<void> delete_sanitization_log(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::sanitization_service
