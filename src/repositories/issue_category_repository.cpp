#include "repositories/issue_category_repository.h"

#include "repositories/registry_rows.h"

namespace mirelva::repositories::issue_category_repository {
namespace {
namespace rr = registry_rows;
using models::DbIssueCategory;

constexpr std::string_view kColumns =
    "id, code, name, description, active, created_at, created_by, updated_at, updated_by";

DbResult<DbIssueCategory> decode(const db::Row& r) {
  DbIssueCategory c;
  c.id = static_cast<int32_t>(r.int64(0));
  c.code = TRY(rr::text(r, 1));
  c.name = TRY(rr::text(r, 2));
  c.description = TRY(rr::opt_text(r, 3));
  c.active = static_cast<int32_t>(r.int64(4));
  c.created_at = TRY(rr::text(r, 5));
  c.created_by = r.int64(6);
  c.updated_at = TRY(rr::text(r, 7));
  c.updated_by = r.int64(8);
  return c;
}
}  // namespace

Result<std::vector<DbIssueCategory>> get_issue_categories(db::Connection& c) {
  static const std::string sql = "SELECT " + std::string(kColumns) + " FROM issue_categories ORDER BY name";
  return TRY_DB(c.query(sql, decode));
}

Result<std::optional<DbIssueCategory>> get_issue_category_by_code(db::Connection& c, const std::string& code) {
  static const std::string sql = "SELECT " + std::string(kColumns) +
                                 " FROM issue_categories WHERE trim(code, char(32, 9, 10, 11, 12, 13)) = ? "
                                 "ORDER BY id LIMIT 1";
  return TRY_DB(c.query_optional(sql, decode, code));
}

Result<DbIssueCategory> get_issue_category_by_id(db::Connection& c, int32_t id) {
  static const std::string sql = "SELECT " + std::string(kColumns) + " FROM issue_categories WHERE id = ?";
  auto row = TRY_DB(c.query_optional(sql, decode, static_cast<int64_t>(id)));
  if (!row) return std::unexpected(from_db_error(rr::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_issue_category(db::Connection& c, const std::string& code, const std::string& name,
                                      const std::optional<std::string>& description, int64_t user_id) {
  TRY_DB(c.execute("INSERT INTO issue_categories (code, name, description, active, created_by) VALUES (?, ?, ?, 1, ?)",
                   code, name, description, user_id));
  return c.last_insert_rowid();
}

Result<int64_t> update_issue_category(db::Connection& c, int32_t id, const std::string& code, const std::string& name,
                                      const std::optional<std::string>& description, int32_t active, int64_t user_id) {
  return TRY_DB(c.execute(
      "UPDATE issue_categories SET code = ?, name = ?, description = ?, active = ?, updated_by = ? WHERE id = ?", code,
      name, description, static_cast<int64_t>(active), user_id, static_cast<int64_t>(id)));
}

Result<int64_t> deactivate_issue_category(db::Connection& c, int32_t id) {
  return TRY_DB(c.execute("UPDATE issue_categories SET active = 0 WHERE id = ?", static_cast<int64_t>(id)));
}

}  // namespace mirelva::repositories::issue_category_repository
