// Rows written straight into a test database for the user, login, token and LAN tests (users,
// access tokens), the logged-in user, and plain reads and writes on a pool.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/app_state.h"
#include "db/database.h"
#include "services/access_token_service.h"

namespace mirelva::test::users {

struct UserRow {
  std::string nick;
  std::optional<std::string> role{};
  int64_t active = 1;
  std::string password_hash{};
  std::string first_name = "Mario";
  std::string last_name = "Rossi";
};

inline int64_t add_user(db::Pool& pool, const UserRow& u) {
  auto c = pool.acquire();
  EXPECT_TRUE(c.has_value());
  auto r = (*c)->execute(
      "INSERT INTO users (nick_name, password_hash, first_name, last_name, role, active) VALUES (?, ?, ?, ?, ?, ?)",
      u.nick, u.password_hash, u.first_name, u.last_name, u.role, u.active);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return (*c)->last_insert_rowid();
}

// The logged-in user as a login would leave it (only the id matters to the rules).
inline void log_in_as(commands::AppState& s, int64_t id, std::optional<std::string> role = std::nullopt) {
  models::DtoUser u;
  u.id = id;
  u.nick_name = "user" + std::to_string(id);
  u.role = std::move(role);
  s.set_current_user(u);
}

// A token row for `user_id`; gives the token text.
inline std::string add_token(db::Pool& pool, int64_t user_id, const std::string& token,
                             std::optional<std::string> expires_at = std::nullopt, int64_t active = 1) {
  auto c = pool.acquire();
  EXPECT_TRUE(c.has_value());
  auto r = (*c)->execute(
      "INSERT INTO access_tokens (user_id, token_hash, name, expires_at, active) VALUES (?, ?, ?, ?, ?)", user_id,
      services::access_token_service::hash_token(token), std::string("tablet"), expires_at, active);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return token;
}

template <class T>
T scalar(db::Pool& pool, const std::string& sql) {
  auto c = pool.acquire();
  auto v = (*c)->query_optional(sql, [](const db::Row& r) -> DbResult<T> { return r.get<T>(0); });
  EXPECT_TRUE(v.has_value()) << sql;
  EXPECT_TRUE(v->has_value()) << sql;
  return **v;
}

inline void exec(db::Pool& pool, const std::string& sql) {
  auto c = pool.acquire();
  auto r = (*c)->execute(sql);
  EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message);
}

}  // namespace mirelva::test::users
