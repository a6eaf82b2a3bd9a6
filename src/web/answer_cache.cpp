#include "web/answer_cache.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "db/database.h"

namespace mirelva::web::answer_cache {
namespace {

// Bounds: the lists a tablet reads are a few kilobytes to a few megabytes. When a new answer would
// pass them, the answers used least recently make room for it.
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

using TableId = uint32_t;

struct Entry {
  std::shared_ptr<const HttpResponse> answer;
  std::vector<TableId> tables;
  size_t bytes = 0;
  uint64_t used = 0;  // the cache's clock when it was kept or last served
};

struct Cache {
  std::mutex mu;
  // Commits seen, and for each table (by id) and for "everything" the count at its last write.
  uint64_t commits = 0;
  uint64_t everything_at = 0;
  std::unordered_map<std::string, TableId> ids;
  std::vector<uint64_t> written_at;  // by table id
  // Per pool, the count of outside writes the entries were last checked under.
  std::unordered_map<uint64_t, uint64_t> outside;
  size_t bytes = 0;
  uint64_t clock = 0;
  std::unordered_map<Key, Entry, KeyHash, KeyEq> entries;
  std::atomic<uint64_t> served{0};
  std::atomic<uint64_t> built{0};

  TableId id_of(const std::string& table) {
    auto [it, added] = ids.try_emplace(table, static_cast<TableId>(ids.size()));
    if (added) written_at.push_back(0);
    return it->second;
  }
  void drop_all() {
    entries.clear();
    bytes = 0;
  }
  // Drops the answers used least recently until one more of `n` bytes fits.
  void make_room(size_t n) {
    if (entries.size() < kMaxEntries && bytes + n <= kMaxBytes) return;
    std::vector<std::pair<uint64_t, const Key*>> by_use;
    by_use.reserve(entries.size());
    for (const auto& [k, e] : entries) by_use.emplace_back(e.used, &k);
    std::sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Key> gone;
    size_t left = entries.size(), kept_bytes = bytes;
    for (const auto& [used, k] : by_use) {
      if (left < kMaxEntries && kept_bytes + n <= kMaxBytes) break;
      const Entry& e = entries.find(*k)->second;
      kept_bytes -= e.bytes;
      --left;
      gone.push_back(*k);
    }
    for (const auto& k : gone) entries.erase(k);
    bytes = kept_bytes;
  }
  template <class Pred>
  void drop_if(Pred pred) {
    for (auto it = entries.begin(); it != entries.end();) {
      if (pred(it->first, it->second)) {
        bytes -= it->second.bytes;
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  // False for a count older than one already seen. A newer one drops the pool's entries: they
  // were read before a write of someone else.
  bool see_outside(uint64_t pool, uint64_t count) {
    auto [it, added] = outside.try_emplace(pool, count);
    if (added || it->second == count) return true;
    if (count < it->second) return false;
    it->second = count;
    drop_if([&](const Key& k, const Entry&) { return k.pool == pool; });
    return true;
  }
};

Cache& cache() {
  static Cache c;
  return c;
}

// Told of every commit of this process (from the committing thread).
void on_commit(const std::vector<std::string>& tables, bool everything) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  const uint64_t now = ++c.commits;
  if (everything) {
    c.everything_at = now;
    c.drop_all();
    return;
  }
  std::vector<TableId> written;
  for (const auto& t : tables) {
    auto it = c.ids.find(t);
    if (it == c.ids.end()) continue;  // no kept answer has read it
    c.written_at[it->second] = now;
    written.push_back(it->second);
  }
  if (written.empty()) return;
  c.drop_if([&](const Key&, const Entry& e) {
    return std::any_of(e.tables.begin(), e.tables.end(),
                       [&](TableId t) { return std::find(written.begin(), written.end(), t) != written.end(); });
  });
}

[[maybe_unused]] const bool g_listening = [] {
  db::listen_to_commits(&on_commit);
  return true;
}();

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

std::shared_ptr<const HttpResponse> find(const Key& key, uint64_t outside) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  if (!c.see_outside(key.pool, outside)) return nullptr;
  auto it = c.entries.find(key);
  if (it == c.entries.end()) return nullptr;
  it->second.used = ++c.clock;
  c.served.fetch_add(1, std::memory_order_relaxed);
  return it->second.answer;
}

uint64_t mark() {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  return c.commits;
}

void keep(Key key, uint64_t mark, uint64_t outside, const std::vector<std::string>& tables,
          const HttpResponse& answer) {
  auto& c = cache();
  c.built.fetch_add(1, std::memory_order_relaxed);
  if (answer.status != 200 || answer.body_stream || answer.body_producer || answer.body.size() > kMaxAnswer) return;
  auto kept = std::make_shared<const HttpResponse>(answer);
  const size_t n = size_of(key, answer);
  std::lock_guard lock(c.mu);
  if (!c.see_outside(key.pool, outside)) return;  // built before a write of someone else seen since
  if (c.everything_at > mark) return;
  Entry e;
  e.tables.reserve(tables.size());
  for (const auto& t : tables) {
    const TableId id = c.id_of(t);
    if (c.written_at[id] > mark) return;  // a commit since the mark wrote what it read
    e.tables.push_back(id);
  }
  if (auto it = c.entries.find(key); it != c.entries.end()) {  // built twice at once: the newer stays
    c.bytes -= it->second.bytes;
    c.entries.erase(it);
  }
  c.make_room(n);
  e.answer = std::move(kept);
  e.bytes = n;
  e.used = ++c.clock;
  c.entries.emplace(std::move(key), std::move(e));
  c.bytes += n;
}

void clear() {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  c.drop_all();
}

Counts counts() {
  auto& c = cache();
  return Counts{c.served.load(std::memory_order_relaxed), c.built.load(std::memory_order_relaxed)};
}

}  // namespace mirelva::web::answer_cache
