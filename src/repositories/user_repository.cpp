#include "repositories/user_repository.h"

namespace mirelva::repositories::user_repository {
namespace {

constexpr std::string_view kColumns =
    "id, nick_name, password_hash, first_name, last_name, role, email, phone, active, last_login_at, "
    "failed_login_attempts, created_at";

#define DB_TRY(expr)                                       \
  ({                                                       \
    auto _r = (expr);                                      \
    if (!_r) return std::unexpected(std::move(_r).error()); \
    std::move(_r).value();                                 \
  })

// By position, in the order of kColumns; each column must hold its type.
DbResult<models::DbUser> decode_by_position(const db::Row& r) {
  models::DbUser u;
  u.id = DB_TRY(r.get<int64_t>(0));
  u.nick_name = DB_TRY(r.get<std::string>(1));
  u.password_hash = DB_TRY(r.get<std::string>(2));
  u.first_name = DB_TRY(r.get<std::string>(3));
  u.last_name = DB_TRY(r.get<std::string>(4));
  u.role = DB_TRY(r.get<std::optional<std::string>>(5));
  u.email = DB_TRY(r.get<std::optional<std::string>>(6));
  u.phone = DB_TRY(r.get<std::optional<std::string>>(7));
  u.active = DB_TRY(r.get<int64_t>(8));
  u.last_login_at = DB_TRY(r.get<std::optional<std::string>>(9));
  u.failed_login_attempts = DB_TRY(r.get<int64_t>(10));
  u.created_at = DB_TRY(r.get<std::string>(11));
  return u;
}

// By column name (for SELECT *); other columns are ignored.
DbResult<models::DbUser> decode_by_name(const db::Row& r) {
  models::DbUser u;
  u.id = DB_TRY(r.get<int64_t>("id"));
  u.nick_name = DB_TRY(r.get<std::string>("nick_name"));
  u.password_hash = DB_TRY(r.get<std::string>("password_hash"));
  u.first_name = DB_TRY(r.get<std::string>("first_name"));
  u.last_name = DB_TRY(r.get<std::string>("last_name"));
  u.role = DB_TRY(r.get<std::optional<std::string>>("role"));
  u.email = DB_TRY(r.get<std::optional<std::string>>("email"));
  u.phone = DB_TRY(r.get<std::optional<std::string>>("phone"));
  u.active = DB_TRY(r.get<int64_t>("active"));
  u.last_login_at = DB_TRY(r.get<std::optional<std::string>>("last_login_at"));
  u.failed_login_attempts = DB_TRY(r.get<int64_t>("failed_login_attempts"));
  u.created_at = DB_TRY(r.get<std::string>("created_at"));
  return u;
}

#undef DB_TRY

std::string select_sql(std::string_view where_and_order) {
  std::string s = "SELECT ";
  s += kColumns;
  s += " FROM users ";
  s += where_and_order;
  return s;
}

}  // namespace

Result<int64_t> create_user(db::Connection& c, const models::DbUser& u, const std::string& hash) {
  TRY_DB(c.execute(
      "INSERT INTO users (nick_name, password_hash, first_name, last_name, role, email, phone, active) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      u.nick_name, hash, u.first_name, u.last_name, u.role, u.email, u.phone, u.active));
  return c.last_insert_rowid();
}

Result<int64_t> update_user(db::Connection& c, const models::UpdateUserRequest& r) {
  return TRY_DB(c.execute(
      "UPDATE users SET first_name = $1, last_name = $2, role = $3, email = $4, phone = $5, active = $6 "
      "WHERE id = $7",
      r.first_name, r.last_name, r.role, r.email, r.phone, r.active, r.id));
}

Result<void> update_password(db::Connection& c, int64_t id, const std::string& hash) {
  TRY_DB(c.execute("UPDATE users SET password_hash = $1 WHERE id = $2", hash, id));
  return {};
}

Result<std::vector<models::DbUser>> get_users(db::Pool& pool) {
  static const std::string sql = select_sql("WHERE active = 1 ORDER BY last_name, first_name");
  auto c = TRY_DB(pool.acquire());
  return TRY_DB(c->query(sql, decode_by_position));
}

Result<std::optional<models::DbUser>> find_user_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = select_sql("WHERE id = ? ORDER BY last_name, first_name");
  return TRY_DB(c.query_optional(sql, decode_by_position, id));
}

Result<models::DbUser> get_user_by_id(db::Pool& pool, int64_t id) {
  auto c = TRY_DB(pool.acquire());
  auto u = TRY(find_user_by_id(*c, id));
  if (!u) return std::unexpected(AppError::not_found());
  return std::move(*u);
}

Result<std::optional<models::DbUser>> get_user_by_nick(db::Pool& pool, const std::string& nick) {
  auto c = TRY_DB(pool.acquire());
  return TRY_DB(c->query_optional("SELECT * FROM users WHERE nick_name = ?", decode_by_name, nick));
}

Result<void> update_last_login(db::Pool& pool, const std::string& time, int64_t id) {
  auto c = TRY_DB(pool.acquire());
  TRY_DB(c->execute("UPDATE users SET last_login_at = ? WHERE id = ?", time, id));
  return {};
}

Result<void> increment_failed_login_attempts(db::Pool& pool, int64_t id) {
  auto c = TRY_DB(pool.acquire());
  TRY_DB(c->execute("UPDATE users SET failed_login_attempts = failed_login_attempts + 1 WHERE id = ?", id));
  return {};
}

Result<int64_t> count_active_users(db::Connection& c) {
  auto n = TRY_DB(c.query_optional("SELECT COUNT(*) FROM users WHERE active = 1",
                                   [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
  return n.value_or(0);
}

}  // namespace mirelva::repositories::user_repository
