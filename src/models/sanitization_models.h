// Sanitization plans, sanitization logs and the issues found during a sanitization: the
// payloads (one each for create and update; `id` 0 means a new record on the LAN), and the
// records as answered with the names of what they refer to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/payload.h"

namespace mirelva::models {

// ---- plans

// The argument of `create_sanitization_plan` and `update_sanitization_plan`, and the body of
// POST and PUT /api/sanitization-plans. A create uses neither `id` nor `active`.
struct SanitizationPlanDto {
  int64_t id = 0;
  std::string name;
  std::optional<int64_t> storage_unit_id;
  std::optional<int64_t> equipment_id;
  std::optional<std::string> area;
  std::string sanitization_type;
  int64_t interval_days = 0;
  std::optional<int64_t> responsible_user_id;
  std::optional<std::string> notes;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(SanitizationPlanDto, id, name, storage_unit_id, equipment_id, area, sanitization_type, interval_days,
                responsible_user_id, notes, active);

// A plan as answered. The names come from LEFT JOINs: null when the id names no row.
struct SanitizationPlanWithNames : SanitizationPlanDto {
  std::optional<std::string> storage_name;
  std::optional<std::string> equipment_name;
  std::optional<std::string> responsible_name;
  std::string created_at;
};
MIRELVA_PAYLOAD(SanitizationPlanWithNames, id, name, storage_unit_id, storage_name, equipment_id, equipment_name, area,
                sanitization_type, interval_days, responsible_user_id, responsible_name, notes, active, created_at);

// ---- logs and their issues

// One issue of a log as received; an `id` the page sends with it is ignored.
struct SanitizationIssueDto {
  int64_t issue_type_id = 0;
  std::string description;
  std::optional<std::string> corrective_action;
  int64_t resolved = 0;
  std::optional<int64_t> resolved_by;
  std::optional<std::string> resolved_at;
};
MIRELVA_PAYLOAD(SanitizationIssueDto, issue_type_id, description, corrective_action, resolved, resolved_by,
                resolved_at);

// A log's own columns, as received and as read back.
struct SanitizationLogData {
  int64_t id = 0;
  std::optional<int64_t> sanitization_plan_id;
  std::optional<int64_t> storage_unit_id;
  std::optional<int64_t> equipment_id;
  std::optional<std::string> area;
  std::string sanitization_type;
  int64_t performed_by = 0;
  std::string performed_at;
  std::optional<int64_t> verified_by;
  std::optional<std::string> verified_at;
  std::optional<std::string> outcome;
  std::optional<std::string> products_used;
  std::optional<std::string> notes;
  std::optional<std::string> next_due_date;
};
MIRELVA_PAYLOAD(SanitizationLogData, id, sanitization_plan_id, storage_unit_id, equipment_id, area, sanitization_type,
                performed_by, performed_at, verified_by, verified_at, outcome, products_used, notes, next_due_date);

// The argument of `create_sanitization_log` and `update_sanitization_log`, and the body of POST
// and PUT /api/sanitization-logs. A create does not use `id`; an update replaces every issue.
struct SanitizationLogDto : SanitizationLogData {
  std::vector<SanitizationIssueDto> issues;
};
MIRELVA_PAYLOAD(SanitizationLogDto, (SanitizationLogData), issues);

// An issue as answered, with its type's and its resolver's names.
struct SanitizationIssueWithNames : SanitizationIssueDto {
  int64_t id = 0;
  int64_t sanitization_log_id = 0;
  std::optional<std::string> issue_type_name;
  std::optional<std::string> resolved_by_name;
};
MIRELVA_PAYLOAD(SanitizationIssueWithNames, id, sanitization_log_id, issue_type_id, issue_type_name, description,
                corrective_action, resolved, resolved_by, resolved_by_name, resolved_at);

// A log row as read, with the names of its plan, target and users. `performed_by_name` is never
// null: a performer that names no user gives the empty text.
struct SanitizationLogRow : SanitizationLogData {
  std::optional<std::string> plan_name;
  std::optional<std::string> storage_name;
  std::optional<std::string> equipment_name;
  std::string performed_by_name;
  std::optional<std::string> verified_by_name;
  std::string created_at;
};
MIRELVA_PAYLOAD(SanitizationLogRow, id, sanitization_plan_id, plan_name, storage_unit_id, storage_name, equipment_id,
                equipment_name, area, sanitization_type, performed_by, performed_by_name, performed_at, verified_by,
                verified_by_name, verified_at, outcome, products_used, notes, next_due_date, created_at);

// A log as answered: the row, then its issues in id order.
struct SanitizationLogWithIssues : SanitizationLogRow {
  std::vector<SanitizationIssueWithNames> issues;
};
MIRELVA_PAYLOAD(SanitizationLogWithIssues, (SanitizationLogRow), issues);

}  // namespace mirelva::models
