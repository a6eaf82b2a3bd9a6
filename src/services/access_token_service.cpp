#include "services/access_token_service.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

#include "repositories/access_token_repository.h"
#include "repositories/user_repository.h"
#include "services/user_service.h"
#include "util/time_text.h"

namespace mirelva::services::access_token_service {
namespace {
namespace repo = repositories::access_token_repository;

std::string to_hex(const unsigned char* data, size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

AppError refuse(std::string_view text) { return AppError::validation(std::string(text)); }

}  // namespace

std::string hash_token(std::string_view token) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_Digest(token.data(), token.size(), md.data(), &len, EVP_sha256(), nullptr);
  return to_hex(md.data(), len);
}

std::optional<std::string> new_token() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) return std::nullopt;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return to_hex(b.data(), b.size());
}

std::optional<std::string> expiry_for(std::time_t now, int64_t days_valid) {
  if (days_valid < 1) return std::nullopt;
  return util::local_date_time(now + static_cast<std::time_t>(days_valid) * 86400);
}

Result<std::vector<models::AccessTokenListItem>> list_tokens(db::Pool& pool) { return repo::list_tokens(pool); }

Result<models::CreatedAccessToken> create_token(db::Pool& pool, std::optional<int64_t> acting, int64_t user_id,
                                                const std::optional<std::string>& name, int64_t days_valid) {
  auto tx = TRY_DB(pool.begin_immediate());
  TRY(user_service::require_owner(tx.conn(), acting, kOwnerOnlyTokens));
  if (days_valid < 0 || days_valid > kMaxDaysValid) return std::unexpected(refuse(kDaysValidOutOfRange));
  auto owner = TRY(repositories::user_repository::find_user_by_id(tx.conn(), user_id));
  if (!owner) return std::unexpected(AppError::not_found());
  if (owner->active != 1) return std::unexpected(refuse(kInactiveTokenUser));

  auto token = new_token();
  if (!token) return std::unexpected(refuse(kRandomUnavailable));
  auto expires_at = expiry_for(std::time(nullptr), days_valid);
  auto id = TRY(repo::create_token(tx.conn(), user_id, hash_token(*token), name, expires_at));
  TRY_DB(tx.commit());
  return models::CreatedAccessToken{id, std::move(*token)};
}

Result<void> revoke_token(db::Pool& pool, std::optional<int64_t> acting, int64_t id) {
  {
    auto c = TRY_DB(pool.acquire());
    TRY(user_service::require_owner(*c, acting, kOwnerOnlyTokens));
  }
  auto changed = TRY(repo::revoke_token(pool, id));
  if (changed == 0) return std::unexpected(AppError::not_found());
  return {};
}

Result<std::optional<int64_t>> validate_token(db::Pool& pool, std::string_view token) {
  return validate_token_at(pool, token, util::now_local());
}

Result<std::optional<int64_t>> validate_token_at(db::Pool& pool, std::string_view token, std::string_view now_local) {
  auto row = TRY(repo::find_by_hash(pool, hash_token(token)));
  if (!row) return std::optional<int64_t>{};
  if (row->active == 0) return std::optional<int64_t>{};
  // A token acts as its user: a user switched off (or gone) switches off their tokens too.
  if (row->user_active != 1) return std::optional<int64_t>{};
  if (row->expires_at && !row->expires_at->empty() && now_local > std::string_view(*row->expires_at))
    return std::optional<int64_t>{};
  return std::optional<int64_t>{row->user_id};
}

}  // namespace mirelva::services::access_token_service
