/*
 * Reads, adds, changes and deactivates issue types, each row carrying the id of its category.
 * Lookups and deactivation are CodedTable's, told the row type and table name by the struct below;
 * the insert and update are written out with this table's columns.
 */
#include "repositories/issue_type_repository.h"

#include "repositories/coded_table.h"

namespace mirelva::repositories::issue_type_repository {
namespace {
struct Table {
  using Row = models::DbIssueType;
  static constexpr std::string_view kTable = "issue_types";
};
using Rows = CodedTable<Table>;
}  // namespace

Result<std::vector<models::DbIssueType>> get_issue_types(db::Connection& c) { return Rows::all(c); }

Result<std::optional<models::DbIssueType>> get_issue_type_by_code(db::Connection& c, const std::string& code) {
  return Rows::by_code(c, code);
}

Result<models::DbIssueType> get_issue_type_by_id(db::Connection& c, int32_t id) { return Rows::by_id(c, id); }

Result<int64_t> create_issue_type(db::Connection& c, const models::CreateIssueType& r, int64_t user_id) {
  // Seven columns but six bound values: `active` is the literal 1, so `user_id` follows the
  // severity and lands in `created_by`.
  TRY(
      c.execute("INSERT INTO issue_types (issue_category_id, code, name, description, severity_default, active, "
                "created_by) VALUES (?, ?, ?, ?, ?, 1, ?)",
                r.issue_category_id, r.code, r.name, r.description, r.severity_default, user_id));
  return c.last_insert_rowid();
}

Result<int64_t> update_issue_type(db::Connection& c, const models::UpdateIssueType& r, int64_t user_id) {
  // Overwrites each listed column, so `r` must carry the whole row, not just what changed;
  // `created_by` stays as inserted.
  return TRY(
      c.execute("UPDATE issue_types SET issue_category_id = ?, code = ?, name = ?, description = ?, "
                "severity_default = ?, active = ?, updated_by = ? WHERE id = ?",
                r.issue_category_id, r.code, r.name, r.description, r.severity_default, static_cast<int64_t>(r.active),
                user_id, static_cast<int64_t>(r.id)));
}

Result<int64_t> deactivate_issue_type(db::Connection& c, int32_t id) { return Rows::deactivate(c, id); }

}  // namespace mirelva::repositories::issue_type_repository
