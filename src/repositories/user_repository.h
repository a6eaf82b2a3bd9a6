// SQL of the users table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/user_models.h"

namespace mirelva::repositories::user_repository {

// Inserts nick, hash, names, role, contacts and active; gives the new row id.
Result<int64_t> create_user(db::Connection& c, const models::DbUser& u, const std::string& hash);
// Names, role, contacts and active of the row `r.id`; gives the number of changed rows.
Result<int64_t> update_user(db::Connection& c, const models::UpdateUserRequest& r);
Result<void> update_password(db::Connection& c, int64_t id, const std::string& hash);

// Active users (active = 1) by last name, then first name.
Result<std::vector<models::DbUser>> get_users(db::Connection& c);
// One user, active or not; NotFound when no row has that id.
Result<models::DbUser> get_user_by_id(db::Connection& c, int64_t id);
Result<std::optional<models::DbUser>> find_user_by_id(db::Connection& c, int64_t id);
// The first row with that nick, or none.
Result<std::optional<models::DbUser>> get_user_by_nick(db::Connection& c, const std::string& nick);

Result<void> update_last_login(db::Connection& c, const std::string& time, int64_t id);
Result<void> increment_failed_login_attempts(db::Connection& c, int64_t id);

// Number of rows with active = 1.
Result<int64_t> count_active_users(db::Connection& c);

}  // namespace mirelva::repositories::user_repository
