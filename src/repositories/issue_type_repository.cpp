#include "repositories/issue_type_repository.h"

#include "repositories/registry_rows.h"

namespace mirelva::repositories::issue_type_repository {
namespace {
namespace rr = registry_rows;
using models::DbIssueType;

constexpr std::string_view kColumns =
    "id, issue_category_id, code, name, description, severity_default, active, created_at, created_by, updated_at, "
    "updated_by";

DbResult<DbIssueType> decode(const db::Row& r) {
  DbIssueType t;
  t.id = static_cast<int32_t>(r.int64(0));
  t.issue_category_id = r.int64(1);
  t.code = TRY(rr::text(r, 2));
  t.name = TRY(rr::text(r, 3));
  t.description = TRY(rr::opt_text(r, 4));
  t.severity_default = TRY(rr::opt_text(r, 5));
  t.active = static_cast<int32_t>(r.int64(6));
  t.created_at = TRY(rr::text(r, 7));
  t.created_by = r.int64(8);
  t.updated_at = TRY(rr::text(r, 9));
  t.updated_by = r.int64(10);
  return t;
}
}  // namespace

Result<std::vector<DbIssueType>> get_issue_types(db::Connection& c) {
  static const std::string sql = "SELECT " + std::string(kColumns) + " FROM issue_types ORDER BY name";
  return TRY_DB(c.query(sql, decode));
}

Result<std::optional<DbIssueType>> get_issue_type_by_code(db::Connection& c, const std::string& code) {
  static const std::string sql = "SELECT " + std::string(kColumns) +
                                 " FROM issue_types WHERE trim(code, char(32, 9, 10, 11, 12, 13)) = ? "
                                 "ORDER BY id LIMIT 1";
  return TRY_DB(c.query_optional(sql, decode, code));
}

Result<DbIssueType> get_issue_type_by_id(db::Connection& c, int32_t id) {
  static const std::string sql = "SELECT " + std::string(kColumns) + " FROM issue_types WHERE id = ?";
  auto row = TRY_DB(c.query_optional(sql, decode, static_cast<int64_t>(id)));
  if (!row) return std::unexpected(from_db_error(rr::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_issue_type(db::Connection& c, const IssueTypeWrite& w, int64_t user_id) {
  TRY_DB(
      c.execute("INSERT INTO issue_types (issue_category_id, code, name, description, severity_default, active, "
                "created_by) VALUES (?, ?, ?, ?, ?, 1, ?)",
                w.issue_category_id, w.code, w.name, w.description, w.severity_default, user_id));
  return c.last_insert_rowid();
}

Result<int64_t> update_issue_type(db::Connection& c, int32_t id, const IssueTypeWrite& w, int32_t active,
                                  int64_t user_id) {
  return TRY_DB(
      c.execute("UPDATE issue_types SET issue_category_id = ?, code = ?, name = ?, description = ?, "
                "severity_default = ?, active = ?, updated_by = ? WHERE id = ?",
                w.issue_category_id, w.code, w.name, w.description, w.severity_default, static_cast<int64_t>(active),
                user_id, static_cast<int64_t>(id)));
}

Result<int64_t> deactivate_issue_type(db::Connection& c, int32_t id) {
  return TRY_DB(c.execute("UPDATE issue_types SET active = 0 WHERE id = ?", static_cast<int64_t>(id)));
}

}  // namespace mirelva::repositories::issue_type_repository
