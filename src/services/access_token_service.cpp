#include "services/access_token_service.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <mutex>
#include <unordered_map>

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

// What the check of a token needs of its row, kept by digest so that a token in use costs no
// query. Every write of this process to users or tokens empties it, and an entry read before a
// commit to the file by anyone else (another process, a connection outside the pool) is not used
// (revocations and switched-off users count from the next request on); tokens that match no row
// are not kept, so the cache stays as small as the set of real tokens.
class TokenCache {
 public:
  struct Entry {
    int64_t user_id = 0;
    bool usable = false;  // token active and its user active
    std::optional<std::string> expires_at;
    uint64_t outside = 0;  // the pool's count of outside writes when the row was read
  };
  static constexpr size_t kMaxEntries = 4096;

  // The generation to fill under: read it before the rows are read.
  uint64_t generation() const { return writes_.load(std::memory_order_acquire); }

  std::optional<Entry> find(const std::string& key, uint64_t outside) {
    const uint64_t now = generation();
    std::lock_guard lock(mu_);
    if (filled_under_ != now) {
      map_.clear();
      filled_under_ = now;
      return std::nullopt;
    }
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    if (it->second.outside != outside) {
      map_.erase(it);
      return std::nullopt;
    }
    return it->second;
  }

  // Keeps what was read under `generation`, unless a write came since.
  void keep(const std::string& key, Entry e, uint64_t generation) {
    std::lock_guard lock(mu_);
    if (generation != writes_.load(std::memory_order_acquire)) return;
    if (filled_under_ != generation) {
      map_.clear();
      filled_under_ = generation;
    }
    if (map_.size() >= kMaxEntries) map_.clear();
    map_.insert_or_assign(key, std::move(e));
  }

 private:
  const std::atomic<uint64_t>& writes_ = db::watch_writes({"users", "access_tokens"});
  std::mutex mu_;
  uint64_t filled_under_ = ~uint64_t{0};
  std::unordered_map<std::string, Entry> map_;
};

TokenCache& token_cache() {
  static TokenCache c;
  return c;
}
// Registered with the database layer before any connection opens.
[[maybe_unused]] const TokenCache& g_token_cache = token_cache();

std::optional<int64_t> decide(const TokenCache::Entry& e, std::string_view now_local) {
  if (!e.usable) return std::nullopt;
  if (e.expires_at && !e.expires_at->empty() && now_local > std::string_view(*e.expires_at)) return std::nullopt;
  return e.user_id;
}

// The local time as "%Y-%m-%d %H:%M:%S", formatted once a second per thread.
const std::string& local_now_text() {
  thread_local std::time_t last = -1;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    text = util::local_date_time(now);
  }
  return text;
}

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

Result<std::vector<models::AccessTokenListItem>> list_tokens(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::list_tokens(*c);
}

Result<models::CreatedAccessToken> create_token(db::Pool& pool, Acting by, int64_t user_id,
                                                const std::optional<std::string>& name, int64_t days_valid) {
  auto tx = TRY(pool.begin_immediate());
  TRY(user_service::require_owner(tx.conn(), by, kOwnerOnlyTokens));
  if (days_valid < 0 || days_valid > kMaxDaysValid) return std::unexpected(refuse(kDaysValidOutOfRange));
  auto owner = TRY(repositories::user_repository::find_user_by_id(tx.conn(), user_id));
  if (!owner) return std::unexpected(AppError::not_found());
  if (owner->active != 1) return std::unexpected(refuse(kInactiveTokenUser));

  auto token = new_token();
  if (!token) return std::unexpected(refuse(kRandomUnavailable));
  auto expires_at = expiry_for(std::time(nullptr), days_valid);
  auto id = TRY(repo::create_token(tx.conn(), user_id, hash_token(*token), name, expires_at));
  TRY(tx.commit());
  return models::CreatedAccessToken{id, std::move(*token)};
}

Result<void> revoke_token(db::Pool& pool, Acting by, int64_t id) {
  // The owner check guards the write: both in one transaction.
  auto tx = TRY(pool.begin_immediate());
  TRY(user_service::require_owner(tx.conn(), by, kOwnerOnlyTokens));
  auto changed = TRY(repo::revoke_token(tx.conn(), id));
  if (changed == 0) return std::unexpected(AppError::not_found());
  TRY(tx.commit());
  return {};
}

Result<std::optional<int64_t>> validate_token(db::Pool& pool, std::string_view token) {
  return validate_token_at(pool, token, local_now_text());
}

Result<std::optional<int64_t>> validate_token_at(db::Pool& pool, std::string_view token, std::string_view now_local) {
  auto& cache = token_cache();
  // Keyed by the pool too: one process may hold several databases (tests do).
  std::string key = std::to_string(pool.serial()) + ":" + hash_token(token);
  // Read before the row: a commit of someone else after it makes the entry unusable. Nothing
  // while it cannot be told (a closed pool among those cases: the lookup fails as it would).
  const auto outside = pool.outside_writes();
  if (outside)
    if (auto hit = cache.find(key, *outside)) return decide(*hit, now_local);

  const uint64_t generation = cache.generation();
  auto c = TRY(pool.acquire());
  auto row = TRY(repo::find_by_hash(*c, key.substr(key.find(':') + 1)));
  if (!row) return std::optional<int64_t>{};
  TokenCache::Entry e;
  e.user_id = row->user_id;
  // A token acts as its user: a user switched off (or gone) switches off their tokens too.
  e.usable = row->active != 0 && row->user_active == 1;
  e.expires_at = row->expires_at;
  auto answer = decide(e, now_local);
  // Rows read inside a longer transaction may be older than the last write: not kept.
  if (outside && !c->in_transaction()) {
    e.outside = *outside;
    cache.keep(key, std::move(e), generation);
  }
  return answer;
}

}  // namespace mirelva::services::access_token_service
