// Answers of read routes kept while the database is unchanged. An entry is found by the pool, the
// route, the path and query as sent, and the user whose token was checked; it is served only while
// db::write_generation() still has the value read before the answer was built, so any write
// committed since (by the LAN, a page command or a restore) makes every entry unusable.
// The token check runs before the lookup, on every request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "web/http.h"

namespace mirelva::web::answer_cache {

struct Key {
  uint64_t pool = 0;
  const void* route = nullptr;
  int64_t user = 0;
  std::string target;  // raw path, '?', raw query
};

Key key_of(const WebState& state, const void* route, int64_t user, const HttpRequest& req);

// The kept answer for `key` at `generation`, or null.
std::shared_ptr<const HttpResponse> find(const Key& key, uint64_t generation);

// Keeps a 200 answer with an in-memory body built while the write generation was `generation`.
void keep(Key key, uint64_t generation, const HttpResponse& answer);

// Forgets every answer.
void clear();

}  // namespace mirelva::web::answer_cache
