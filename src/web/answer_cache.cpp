#include "web/answer_cache.h"

#include <mutex>
#include <unordered_map>

namespace mirelva::web::answer_cache {
namespace {

// Bounds: the lists a tablet reads are a few kilobytes to a few megabytes.
constexpr size_t kMaxEntries = 512;
constexpr size_t kMaxBytes = 32u << 20;
constexpr size_t kMaxAnswer = 4u << 20;

struct KeyHash {
  size_t operator()(const Key& k) const noexcept {
    size_t h = std::hash<std::string_view>{}(k.target);
    h ^= std::hash<const void*>{}(k.route) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int64_t>{}(k.user) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<uint64_t>{}(k.pool) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};
struct KeyEq {
  bool operator()(const Key& a, const Key& b) const noexcept {
    return a.pool == b.pool && a.route == b.route && a.user == b.user && a.target == b.target;
  }
};

struct Cache {
  std::mutex mu;
  uint64_t generation = 0;  // of every entry held
  size_t bytes = 0;
  std::unordered_map<Key, std::shared_ptr<const HttpResponse>, KeyHash, KeyEq> entries;
};

Cache& cache() {
  static Cache c;
  return c;
}

size_t size_of(const Key& k, const HttpResponse& r) {
  size_t n = k.target.size() + r.body.size() + r.content_type.size() + 128;
  for (const auto& [name, value] : r.headers) n += name.size() + value.size();
  return n;
}

}  // namespace

Key key_of(const WebState& state, const void* route, int64_t user, const HttpRequest& req) {
  Key k;
  k.pool = state.pool ? state.pool->serial() : 0;
  k.route = route;
  k.user = user;
  const std::string& path = req.raw_path.empty() ? req.path : req.raw_path;
  k.target.reserve(path.size() + 1 + req.query_string.size());
  k.target += path;
  k.target += '?';
  k.target += req.query_string;
  return k;
}

std::shared_ptr<const HttpResponse> find(const Key& key, uint64_t generation) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  if (c.generation != generation) return nullptr;
  auto it = c.entries.find(key);
  return it == c.entries.end() ? nullptr : it->second;
}

void keep(Key key, uint64_t generation, const HttpResponse& answer) {
  if (answer.status != 200 || answer.body_stream || answer.body_producer || answer.body.size() > kMaxAnswer) return;
  auto kept = std::make_shared<const HttpResponse>(answer);
  const size_t n = size_of(key, answer);
  auto& c = cache();
  std::lock_guard lock(c.mu);
  if (generation < c.generation) return;  // built before a write that others have already seen
  if (generation != c.generation) {
    c.entries.clear();
    c.bytes = 0;
    c.generation = generation;
  }
  if (c.entries.size() >= kMaxEntries || c.bytes + n > kMaxBytes) {
    c.entries.clear();
    c.bytes = 0;
  }
  auto [it, added] = c.entries.insert_or_assign(std::move(key), std::move(kept));
  if (added) c.bytes += n;
}

void clear() {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  c.entries.clear();
  c.bytes = 0;
}

}  // namespace mirelva::web::answer_cache
