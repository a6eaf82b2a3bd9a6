#include "repositories/access_token_repository.h"

namespace mirelva::repositories::access_token_repository {
namespace {

#define DB_TRY(expr)                                        \
  ({                                                        \
    auto _r = (expr);                                       \
    if (!_r) return std::unexpected(std::move(_r).error()); \
    std::move(_r).value();                                  \
  })

DbResult<models::AccessTokenListItem> decode_item(const db::Row& r) {
  models::AccessTokenListItem t;
  t.id = DB_TRY(r.get<int64_t>("id"));
  t.user_id = DB_TRY(r.get<int64_t>("user_id"));
  t.user_name = DB_TRY(r.get<std::string>("user_name"));
  t.name = DB_TRY(r.get<std::optional<std::string>>("name"));
  t.created_at = DB_TRY(r.get<std::string>("created_at"));
  t.expires_at = DB_TRY(r.get<std::optional<std::string>>("expires_at"));
  t.active = DB_TRY(r.get<int64_t>("active"));
  return t;
}

DbResult<models::DbAccessToken> decode_row(const db::Row& r) {
  models::DbAccessToken t;
  t.id = DB_TRY(r.get<int64_t>("id"));
  t.user_id = DB_TRY(r.get<int64_t>("user_id"));
  t.token_hash = DB_TRY(r.get<std::string>("token_hash"));
  t.name = DB_TRY(r.get<std::optional<std::string>>("name"));
  t.expires_at = DB_TRY(r.get<std::optional<std::string>>("expires_at"));
  t.active = DB_TRY(r.get<int64_t>("active"));
  t.user_active = DB_TRY(r.get<std::optional<int64_t>>("user_active"));
  return t;
}

#undef DB_TRY

}  // namespace

Result<int64_t> create_token(db::Connection& c, int64_t user_id, const std::string& token_hash,
                             const std::optional<std::string>& name, const std::optional<std::string>& expires_at) {
  TRY_DB(c.execute("INSERT INTO access_tokens (user_id, token_hash, name, expires_at) VALUES (?, ?, ?, ?)", user_id,
                   token_hash, name, expires_at));
  return c.last_insert_rowid();
}

Result<std::vector<models::AccessTokenListItem>> list_tokens(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  // Tokens made within the same second come newest first by their id.
  return TRY_DB(c->query(
      "SELECT t.id, t.user_id, u.nick_name AS user_name, t.name, t.created_at, t.expires_at, t.active "
      "FROM access_tokens t JOIN users u ON u.id = t.user_id "
      "ORDER BY t.created_at DESC, t.id DESC",
      decode_item));
}

Result<int64_t> revoke_token(db::Pool& pool, int64_t id) {
  auto c = TRY_DB(pool.acquire());
  return TRY_DB(c->execute("UPDATE access_tokens SET active = 0 WHERE id = ?", id));
}

Result<std::optional<models::DbAccessToken>> find_by_hash(db::Pool& pool, const std::string& token_hash) {
  auto c = TRY_DB(pool.acquire());
  return find_by_hash(*c, token_hash);
}

Result<std::optional<models::DbAccessToken>> find_by_hash(db::Connection& c, const std::string& token_hash) {
  return TRY_DB(c.query_optional(
      "SELECT t.id, t.user_id, t.token_hash, t.name, t.expires_at, t.active, u.active AS user_active "
      "FROM access_tokens t LEFT JOIN users u ON u.id = t.user_id "
      "WHERE t.token_hash = ? LIMIT 1",
      decode_row, token_hash));
}

}  // namespace mirelva::repositories::access_token_repository
