/*
 * Stores, lists, revokes and looks up access tokens on the caller's connection, keeping no state
 * between calls. A token is found by the exact hash it was stored under, so callers must hash the
 * same way both times. Revoking keeps the row, and the lookup filters on neither flag nor expiry.
 */
#include "repositories/access_token_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::access_token_repository {

Result<int64_t> create_token(db::Connection& c, int64_t user_id, const std::string& token_hash,
                             const std::optional<std::string>& name, const std::optional<std::string>& expires_at) {
  TRY(c.execute("INSERT INTO access_tokens (user_id, token_hash, name, expires_at) VALUES (?, ?, ?, ?)", user_id,
                token_hash, name, expires_at));
  // The rowid belongs to the connection, so read it before `c` inserts anything else.
  return c.last_insert_rowid();
}

Result<std::vector<models::AccessTokenListItem>> list_tokens(db::Connection& c) {
  // Tokens made within the same second come newest first by their id.
  return TRY(
      c.query("SELECT t.id, t.user_id, u.nick_name AS user_name, t.name, t.created_at, t.expires_at, t.active "
              "FROM access_tokens t JOIN users u ON u.id = t.user_id "
              "ORDER BY t.created_at DESC, t.id DESC",
              db::decode_row<models::AccessTokenListItem>));
}

Result<int64_t> revoke_token(db::Connection& c, int64_t id) {
  return TRY(c.execute("UPDATE access_tokens SET active = 0 WHERE id = ?", id));
}

Result<std::optional<models::DbAccessToken>> find_by_hash(db::Connection& c, const std::string& token_hash) {
  // LEFT JOIN keeps a token whose user row is gone, with `user_active` NULL; `list_tokens` drops
  // such a token.
  return TRY(
      c.query_optional("SELECT t.id, t.user_id, t.token_hash, t.name, t.expires_at, t.active, u.active AS user_active "
                       "FROM access_tokens t LEFT JOIN users u ON u.id = t.user_id "
                       "WHERE t.token_hash = ? LIMIT 1",
                       db::decode_row<models::DbAccessToken>, token_hash));
}

}  // namespace mirelva::repositories::access_token_repository
