/*
 * Reads and writes rows of the users table through a connection the caller supplies, so several
 * calls can share one transaction. Reads that give users build their SELECT from the column list
 * of DbUser and decode with the same type, which keeps columns and decoding in step. Database
 * failures leave through TRY; a lookup that matches no row gives an empty optional, and only the
 * lookup by id also has a form that turns this into an error.
 */
#include "repositories/user_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::user_repository {
namespace {

// The clause is appended as it stands, so callers pass fixed text and leave values to
// placeholders.
std::string select_sql(std::string_view where_and_order) {
  return "SELECT " + db::columns<models::DbUser>() + " FROM users " + std::string(where_and_order);
}

}  // namespace

Result<int64_t> create_user(db::Connection& c, const models::DbUser& u, const std::string& hash) {
  TRY(
      c.execute("INSERT INTO users (nick_name, password_hash, first_name, last_name, role, email, phone, active) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                u.nick_name, hash, u.first_name, u.last_name, u.role, u.email, u.phone, u.active));
  // The id belongs to the latest insert on this connection, so it is read before anything else
  // runs there.
  return c.last_insert_rowid();
}

Result<int64_t> update_user(db::Connection& c, const models::UpdateUserRequest& r) {
  return TRY(
      c.execute("UPDATE users SET first_name = $1, last_name = $2, role = $3, email = $4, phone = $5, active = $6 "
                "WHERE id = $7",
                r.first_name, r.last_name, r.role, r.email, r.phone, r.active, r.id));
}

Result<void> update_password(db::Connection& c, int64_t id, const std::string& hash) {
  TRY(c.execute("UPDATE users SET password_hash = $1 WHERE id = $2", hash, id));
  return {};
}

Result<std::vector<models::DbUser>> get_users(db::Connection& c) {
  // Built on the first call and reused afterwards.
  static const std::string sql = select_sql("WHERE active = 1 ORDER BY last_name, first_name");
  return TRY(c.query(sql, db::decode_row<models::DbUser>));
}

Result<std::optional<models::DbUser>> find_user_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = select_sql("WHERE id = ? ORDER BY last_name, first_name");
  return TRY(c.query_optional(sql, db::decode_row<models::DbUser>, id));
}

Result<models::DbUser> get_user_by_id(db::Connection& c, int64_t id) {
  auto u = TRY(find_user_by_id(c, id));
  if (!u) return std::unexpected(AppError::not_found());
  return std::move(*u);
}

Result<std::optional<models::DbUser>> get_user_by_nick(db::Connection& c, const std::string& nick) {
  static const std::string sql = select_sql("WHERE nick_name = ?");
  return TRY(c.query_optional(sql, db::decode_row<models::DbUser>, nick));
}

Result<void> update_last_login(db::Connection& c, const std::string& time, int64_t id) {
  TRY(c.execute("UPDATE users SET last_login_at = ? WHERE id = ?", time, id));
  return {};
}

Result<void> increment_failed_login_attempts(db::Connection& c, int64_t id) {
  TRY(c.execute("UPDATE users SET failed_login_attempts = failed_login_attempts + 1 WHERE id = ?", id));
  return {};
}

Result<int64_t> count_active_users(db::Connection& c) {
  auto n = TRY(c.query_optional("SELECT COUNT(*) FROM users WHERE active = 1",
                                [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
  // COUNT(*) gives a row even for an empty table; the 0 only unwraps the optional.
  return n.value_or(0);
}

}  // namespace mirelva::repositories::user_repository
