/*
 * Gives the issue categories their SQL: reads and deactivation go to the shared CodedTable
 * template, set up by a small struct with the row type and table name, while insert and update
 * spell out this table's own columns.
 */
#include "repositories/issue_category_repository.h"

#include "repositories/coded_table.h"

namespace mirelva::repositories::issue_category_repository {
namespace {
struct Table {
  using Row = models::DbIssueCategory;
  // CodedTable takes the table name from here; the insert and update below repeat it in their
  // text, so a rename touches three places.
  static constexpr std::string_view kTable = "issue_categories";
};
using Rows = CodedTable<Table>;
}  // namespace

Result<std::vector<models::DbIssueCategory>> get_issue_categories(db::Connection& c) { return Rows::all(c); }

Result<std::optional<models::DbIssueCategory>> get_issue_category_by_code(db::Connection& c, const std::string& code) {
  return Rows::by_code(c, code);
}

Result<models::DbIssueCategory> get_issue_category_by_id(db::Connection& c, int32_t id) { return Rows::by_id(c, id); }

Result<int64_t> create_issue_category(db::Connection& c, const models::CreateIssueCategory& r, int64_t user_id) {
  TRY(c.execute("INSERT INTO issue_categories (code, name, description, active, created_by) VALUES (?, ?, ?, 1, ?)",
                r.code, r.name, r.description, user_id));
  return c.last_insert_rowid();
}

Result<int64_t> update_issue_category(db::Connection& c, const models::UpdateIssueCategory& r, int64_t user_id) {
  // An id that matches no row is no error: the count is 0.
  return TRY(c.execute(
      "UPDATE issue_categories SET code = ?, name = ?, description = ?, active = ?, updated_by = ? WHERE id = ?",
      r.code, r.name, r.description, static_cast<int64_t>(r.active), user_id, static_cast<int64_t>(r.id)));
}

Result<int64_t> deactivate_issue_category(db::Connection& c, int32_t id) { return Rows::deactivate(c, id); }

}  // namespace mirelva::repositories::issue_category_repository
