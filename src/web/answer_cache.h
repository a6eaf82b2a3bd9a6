// Answers of read routes kept while what they read is unchanged. An entry is found by the pool,
// the route, the path and query as sent, and the user whose token was checked. Each entry
// remembers the tables its statements read: a commit of this process drops the entries that read
// a table it wrote (and every entry when it may have changed more than its tables say), and a
// commit to the file by anyone else (Pool::outside_writes) drops every entry of that pool.
// The token check runs before the lookup, on every request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace mirelva::web::answer_cache {

struct Key {
  uint64_t pool = 0;
  const void* route = nullptr;
  int64_t user = 0;
  std::string target;  // raw path, '?', raw query
};

Key key_of(const WebState& state, const void* route, int64_t user, const HttpRequest& req);

// The kept answer for `key`, or null; `outside` is the pool's count of outside writes now.
std::shared_ptr<const HttpResponse> find(const Key& key, uint64_t outside);

// A mark of the commits seen so far: read before the rows an answer is built from.
uint64_t mark();

// Keeps a 200 answer with an in-memory body, built from the rows of `tables` read after `mark`
// was taken and while the pool's count of outside writes was `outside`; nothing is kept when a
// commit since the mark wrote one of those tables.
void keep(Key key, uint64_t mark, uint64_t outside, const std::vector<std::string>& tables, const HttpResponse& answer);

// Forgets every answer.
void clear();

// Answers served from memory and answers built, since the start.
struct Counts {
  uint64_t served = 0;
  uint64_t built = 0;
};
Counts counts();

}  // namespace mirelva::web::answer_cache
