// SQL of the sanitization plans, the sanitization logs and their issues. Plan, log and issue
// reads each share one select with LEFT JOINs for the names (ignoring `active`: an id naming no
// row gives a null name).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/sanitization_models.h"

namespace mirelva::repositories::sanitization_repository {

// ---- plans
// Every plan: active ones first, then by type code and name.
Result<std::vector<models::SanitizationPlanWithNames>> get_sanitization_plans(db::Connection& c);
// The plan `id`; no row is the database's row-not-found error.
Result<models::SanitizationPlanWithNames> get_sanitization_plan_by_id(db::Connection& c, int64_t id);
// Inserts an active plan (the payload's `id` and `active` unused); gives the new id.
Result<int64_t> create_sanitization_plan(db::Connection& c, const models::SanitizationPlanDto& p, int64_t created_by);
// Sets every column of the payload, `active` included, on the plan `p.id`; gives the rows changed.
Result<int64_t> update_sanitization_plan(db::Connection& c, const models::SanitizationPlanDto& p);
// Sets `active` to 0; gives the rows changed (a deleted plan counts as changed).
Result<int64_t> deactivate_sanitization_plan(db::Connection& c, int64_t id);

// ---- logs
// Every log (its issues not read), the latest `performed_at` first, then the higher id first.
Result<std::vector<models::SanitizationLogWithIssues>> get_sanitization_logs(db::Connection& c);
// At most `limit` logs in that order, from the first (`after_performed` null) or following the log
// (`after_performed`, `after_id`).
Result<std::vector<models::SanitizationLogWithIssues>> get_sanitization_logs_after(db::Connection& c,
                                                                                   const std::string* after_performed,
                                                                                   int64_t after_id, int64_t limit);
// The log `id`, if there is one.
Result<std::optional<models::SanitizationLogRow>> get_sanitization_log_by_id(db::Connection& c, int64_t id);
// Inserts the log's thirteen columns as received (not its issues); gives the new id, never one
// a deleted log had.
Result<int64_t> create_sanitization_log(db::Connection& c, const models::SanitizationLogDto& l);
// Sets the thirteen columns on the log `l.id`; gives the rows changed.
Result<int64_t> update_sanitization_log(db::Connection& c, const models::SanitizationLogDto& l);
// Removes the log; its issues go with it (ON DELETE CASCADE). Gives the rows removed.
Result<int64_t> delete_sanitization_log(db::Connection& c, int64_t id);

// ---- issues
// The issues of one log, in id order.
Result<std::vector<models::SanitizationIssueWithNames>> get_issues_by_log(db::Connection& c, int64_t log_id);
// The issues of every log, by log id and then issue id.
Result<std::vector<models::SanitizationIssueWithNames>> get_all_issues(db::Connection& c);
// The same for the logs of the JSON array of ids `log_ids` only.
Result<std::vector<models::SanitizationIssueWithNames>> get_issues_of_logs(db::Connection& c,
                                                                           const std::string& log_ids);
Result<int64_t> create_sanitization_issue(db::Connection& c, int64_t log_id, const models::SanitizationIssueDto& i);
Result<void> delete_issues_by_log(db::Connection& c, int64_t log_id);

// ---- dashboard
// Sanitization targets whose latest log (by performed_at, then id) is due by `date` ("%Y-%m-%d",
// compared as text; overdue ones included). A target is the plan when the log names one, else
// the same equipment, storage unit, area and sanitization type.
Result<int64_t> count_due_sanitization_logs(db::Connection& c, const std::string& date);
}  // namespace mirelva::repositories::sanitization_repository
