// SQL of the access_tokens table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/access_token_models.h"

namespace mirelva::repositories::access_token_repository {

// Gives the new row id; active and created_at take their column defaults.
Result<int64_t> create_token(db::Connection& c, int64_t user_id, const std::string& token_hash,
                             const std::optional<std::string>& name, const std::optional<std::string>& expires_at);
// Every token whose user row exists, newest first.
Result<std::vector<models::AccessTokenListItem>> list_tokens(db::Connection& c);
// Sets active = 0; gives the number of rows changed.
Result<int64_t> revoke_token(db::Connection& c, int64_t id);
// The row with that digest (first one), with its owner's active flag.
Result<std::optional<models::DbAccessToken>> find_by_hash(db::Connection& c, const std::string& token_hash);

}  // namespace mirelva::repositories::access_token_repository
