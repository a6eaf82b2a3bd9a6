#include "repositories/issue_category_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::issue_category_repository {
namespace {
using models::DbIssueCategory;
}  // namespace

Result<std::vector<DbIssueCategory>> get_issue_categories(db::Connection& c) {
  static const std::string sql = "SELECT " + db::columns<DbIssueCategory>() + " FROM issue_categories ORDER BY name";
  return TRY_DB(c.query(sql, db::decode_row<DbIssueCategory>));
}

Result<std::optional<DbIssueCategory>> get_issue_category_by_code(db::Connection& c, const std::string& code) {
  static const std::string sql = "SELECT " + db::columns<DbIssueCategory>() +
                                 " FROM issue_categories WHERE trim(code, char(32, 9, 10, 11, 12, 13)) = ? "
                                 "ORDER BY id LIMIT 1";
  return TRY_DB(c.query_optional(sql, db::decode_row<DbIssueCategory>, code));
}

Result<DbIssueCategory> get_issue_category_by_id(db::Connection& c, int32_t id) {
  static const std::string sql = "SELECT " + db::columns<DbIssueCategory>() + " FROM issue_categories WHERE id = ?";
  auto row = TRY_DB(c.query_optional(sql, db::decode_row<DbIssueCategory>, static_cast<int64_t>(id)));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_issue_category(db::Connection& c, const models::CreateIssueCategory& r, int64_t user_id) {
  TRY_DB(c.execute("INSERT INTO issue_categories (code, name, description, active, created_by) VALUES (?, ?, ?, 1, ?)",
                   r.code, r.name, r.description, user_id));
  return c.last_insert_rowid();
}

Result<int64_t> update_issue_category(db::Connection& c, const models::UpdateIssueCategory& r, int64_t user_id) {
  return TRY_DB(c.execute(
      "UPDATE issue_categories SET code = ?, name = ?, description = ?, active = ?, updated_by = ? WHERE id = ?",
      r.code, r.name, r.description, static_cast<int64_t>(r.active), user_id, static_cast<int64_t>(r.id)));
}

Result<int64_t> deactivate_issue_category(db::Connection& c, int32_t id) {
  return TRY_DB(c.execute("UPDATE issue_categories SET active = 0 WHERE id = ?", static_cast<int64_t>(id)));
}

}  // namespace mirelva::repositories::issue_category_repository
