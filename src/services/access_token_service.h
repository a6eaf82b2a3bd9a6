// LAN access tokens: creation (shown once, stored as its SHA-256 digest), listing, revocation
// and the check of a presented token.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/access_token_models.h"

namespace mirelva::services::access_token_service {

inline constexpr int64_t kMaxDaysValid = 3650;

inline constexpr std::string_view kOwnerOnlyTokens = "Solo il titolare può gestire i token di accesso LAN";
inline constexpr std::string_view kInactiveTokenUser = "Impossibile creare un token per un utente non attivo";
inline constexpr std::string_view kDaysValidOutOfRange =
    "La validità del token deve essere compresa tra 0 e 3650 giorni (0 = nessuna scadenza)";
inline constexpr std::string_view kRandomUnavailable =
    "Impossibile generare il token: sorgente di numeri casuali non disponibile";

// SHA-256 of the token's bytes, 64 lowercase hexadecimal digits.
std::string hash_token(std::string_view token);

// 16 random bytes shaped as a version-4 UUID, as 32 lowercase hexadecimal digits.
std::optional<std::string> new_token();

// The expiry of a token made at `now`: none for 0 days, else now + days x 86400 s as local time.
std::optional<std::string> expiry_for(std::time_t now, int64_t days_valid);

Result<std::vector<models::AccessTokenListItem>> list_tokens(db::Pool& pool);

// Only the owner (`by`) creates tokens, only for an active user, for 0 to 3650 days.
Result<models::CreatedAccessToken> create_token(db::Pool& pool, Acting by, int64_t user_id,
                                                const std::optional<std::string>& name, int64_t days_valid);

// Only the owner revokes; NotFound when no row has that id.
Result<void> revoke_token(db::Pool& pool, Acting by, int64_t id);

// The id of the token's user, or nothing when the token matches no row, is revoked, expired,
// or its user is not active.
Result<std::optional<int64_t>> validate_token(db::Pool& pool, std::string_view token);
// The same with the current local time given as "%Y-%m-%d %H:%M:%S".
Result<std::optional<int64_t>> validate_token_at(db::Pool& pool, std::string_view token, std::string_view now_local);

}  // namespace mirelva::services::access_token_service
