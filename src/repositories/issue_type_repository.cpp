#include "repositories/issue_type_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::issue_type_repository {
namespace {
using models::DbIssueType;
}  // namespace

Result<std::vector<DbIssueType>> get_issue_types(db::Connection& c) {
  static const std::string sql = "SELECT " + db::columns<DbIssueType>() + " FROM issue_types ORDER BY name";
  return TRY_DB(c.query(sql, db::decode_row<DbIssueType>));
}

Result<std::optional<DbIssueType>> get_issue_type_by_code(db::Connection& c, const std::string& code) {
  static const std::string sql = "SELECT " + db::columns<DbIssueType>() +
                                 " FROM issue_types WHERE trim(code, char(32, 9, 10, 11, 12, 13)) = ? "
                                 "ORDER BY id LIMIT 1";
  return TRY_DB(c.query_optional(sql, db::decode_row<DbIssueType>, code));
}

Result<DbIssueType> get_issue_type_by_id(db::Connection& c, int32_t id) {
  static const std::string sql = "SELECT " + db::columns<DbIssueType>() + " FROM issue_types WHERE id = ?";
  auto row = TRY_DB(c.query_optional(sql, db::decode_row<DbIssueType>, static_cast<int64_t>(id)));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_issue_type(db::Connection& c, const models::CreateIssueType& r, int64_t user_id) {
  TRY_DB(
      c.execute("INSERT INTO issue_types (issue_category_id, code, name, description, severity_default, active, "
                "created_by) VALUES (?, ?, ?, ?, ?, 1, ?)",
                r.issue_category_id, r.code, r.name, r.description, r.severity_default, user_id));
  return c.last_insert_rowid();
}

Result<int64_t> update_issue_type(db::Connection& c, const models::UpdateIssueType& r, int64_t user_id) {
  return TRY_DB(
      c.execute("UPDATE issue_types SET issue_category_id = ?, code = ?, name = ?, description = ?, "
                "severity_default = ?, active = ?, updated_by = ? WHERE id = ?",
                r.issue_category_id, r.code, r.name, r.description, r.severity_default,
                static_cast<int64_t>(r.active), user_id, static_cast<int64_t>(r.id)));
}

Result<int64_t> deactivate_issue_type(db::Connection& c, int32_t id) {
  return TRY_DB(c.execute("UPDATE issue_types SET active = 0 WHERE id = ?", static_cast<int64_t>(id)));
}

}  // namespace mirelva::repositories::issue_type_repository
