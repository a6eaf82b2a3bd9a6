// LAN access tokens: the list rows, the answer of a creation, the row read to check a token,
// and the body and answer of the LAN token check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct AccessTokenListItem {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string user_name;  // the owner's nick
  std::optional<std::string> name;
  std::string created_at;                 // UTC, as the database wrote it
  std::optional<std::string> expires_at;  // local time
  int64_t active = 0;
};
MIRELVA_PAYLOAD(AccessTokenListItem, id, user_id, user_name, name, created_at, expires_at, active);

// The token text exists only here, once.
struct CreatedAccessToken {
  int64_t id = 0;
  std::string token;
};
MIRELVA_PAYLOAD(CreatedAccessToken, id, token);

// The row read to check a presented token, with the owner's active flag (NULL when the owner
// row is missing).
struct DbAccessToken {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string token_hash;
  std::optional<std::string> name;
  std::optional<std::string> expires_at;
  int64_t active = 0;
  std::optional<int64_t> user_active;
};
MIRELVA_PAYLOAD(DbAccessToken, id, user_id, token_hash, name, expires_at, active, user_active);

// Body of POST /api/auth.
struct AuthRequest {
  std::string token;
};
MIRELVA_PAYLOAD(AuthRequest, token);

// Answer of POST /api/auth.
struct AuthResponse {
  int64_t user_id = 0;
  std::string user_name;
  std::optional<std::string> role;
};
MIRELVA_PAYLOAD(AuthResponse, user_id, user_name, role);

}  // namespace mirelva::models
