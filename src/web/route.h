// Declaring a LAN route: its method, pattern, authentication and typed inputs in one line, with
// a handler that receives the acting user and the values already read and returns a Result.
//
//   Result<std::vector<DbUnit>> list_units(const WebState& s) { return svc::list(*s.pool); }
//   Result<std::string> put_unit(const WebState& s, Acting by, PathId id, Body<UnitPayload> body) {...}
//   MIRELVA_ROUTE(GET, "/api/units", bearer, list_units);
//   MIRELVA_ROUTE(PUT, "/api/units/{id}", bearer, put_unit);
//
// Before the handler runs, in this order: the bearer token is checked (`bearer`: 401 "Accesso
// non autorizzato" / "Token non valido o scaduto", 500 "Errore server"); then each parameter is
// read in its order — `Acting` the token's owner, `PathId` the {id} segment (400 "Invalid URL:
// ..."), `PathParam<"name">` the {name} segment (the same), `Query<T, "key">` a query value
// (std::optional<T> when the key may be absent; 400 "Failed to deserialize query string: ..."),
// `Body<T>` the JSON body (415 / 413 / 400 / 422, see json_body.h). The first refusal is the answer and the handler
// does not run. A `bearer` route's token is also checked by the server as soon as a request's head has come, when it
// announces a body: a refused token is answered without reading the body at all (Router::admits_body).
//
// Answers (route_answer.h): Result<std::string> is a text/plain 200; Result<T> of any other T is T written as
// JSON text; a failure is 500 with the error's display text. A handler that must shape its own
// answer returns HttpResponse. A std::vector longer than a piece (64 KiB of text) is written out
// in chunks as the peer reads it; a list that can be large is better read in pages with
// list_in_pages, so that the server holds one page of it per peer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "models/json_writer.h"
#include "models/list_page.h"
#include "models/payload_pp.h"
#include "web/answer_cache.h"
#include "web/auth.h"
#include "web/http.h"
#include "web/json_body.h"
#include "web/request.h"
#include "web/route_answer.h"

namespace mirelva::web {

// Authentication of a route.
struct Bearer {};
inline constexpr Bearer bearer{};  // a valid bearer token is required
struct Open {};
inline constexpr Open open{};  // no token (the login route itself)
// A valid bearer token is required, and the route is a pure read of the database (its answer
// depends on nothing but the rows, the path, the query and the token's owner — not on the
// clock nor on files): its 200 answers are kept until a write to a table it read, or any write
// of another process (see answer_cache.h).
struct BearerCached {};
inline constexpr BearerCached bearer_cached{};
// A valid bearer token is required, and the route only reads though its input comes as a body (a
// POST of the lot to trace): it is served with the reads, never queued behind the writes.
struct BearerRead {};
inline constexpr BearerRead bearer_read{};

// The {id} path segment as a signed 64-bit integer.
struct PathId {
  int64_t value = 0;
  operator int64_t() const { return value; }  // NOLINT
};

template <std::size_t N>
struct Key {
  char name[N]{};
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, name); }  // NOLINT
  std::string str() const { return std::string(name, N - 1); }
};

// A named path segment ("{lot_id}") as a signed 64-bit integer: 400 "Invalid URL: ..." otherwise.
template <Key K>
struct PathParam {
  static constexpr auto key = K;
  int64_t value = 0;
  operator int64_t() const { return value; }  // NOLINT
};

// A query value: T is std::string, int64_t or double, or std::optional of one of them when the
// key may be absent.
template <class T, Key K>
struct Query {
  using value_type = T;
  static constexpr auto key = K;
  T value{};
};

// The peer's address as the server saw it (never a header).
struct PeerAddress {
  std::string value;
};

// The JSON body read into T.
template <class T>
struct Body {
  using value_type = T;
  T value;
  const T& operator*() const { return value; }
  T& operator*() { return value; }
  const T* operator->() const { return &value; }
};

namespace route_detail {

template <class T>
struct is_query : std::false_type {};
template <class T, Key K>
struct is_query<Query<T, K>> : std::true_type {};
template <class T>
struct is_body : std::false_type {};
template <class T>
struct is_path_param : std::false_type {};
template <Key K>
struct is_path_param<PathParam<K>> : std::true_type {};
template <class T>
struct is_body<Body<T>> : std::true_type {};

template <class T>
std::optional<T> read_query_value(const HttpRequest& req, HttpResponse& res, const std::string& key) {
  if constexpr (std::is_same_v<T, std::string>)
    return query_text(req, res, key);
  else if constexpr (std::is_same_v<T, int64_t>)
    return query_i64(req, res, key);
  else if constexpr (std::is_same_v<T, double>)
    return query_f64(req, res, key);
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return query_opt_text(req, res, key);
  else if constexpr (std::is_same_v<T, std::optional<int64_t>>)
    return query_opt_i64(req, res, key);
  else if constexpr (std::is_same_v<T, std::optional<double>>)
    return query_opt_f64(req, res, key);
  else
    static_assert(sizeof(T) == 0, "unsupported query value type");
}

// Reads one handler parameter; nothing (and the answer filled) when it is refused.
template <class P>
std::optional<P> read(const HttpRequest& req, HttpResponse& res, int64_t user) {
  if constexpr (std::is_same_v<P, Acting>) {
    return Acting{user};
  } else if constexpr (std::is_same_v<P, PeerAddress>) {
    return PeerAddress{req.remote_addr};
  } else if constexpr (std::is_same_v<P, PathId>) {
    auto id = path_i64(req, res);
    if (!id) return std::nullopt;
    return PathId{*id};
  } else if constexpr (is_path_param<P>::value) {
    auto id = path_i64(req, res, P::key.str());
    if (!id) return std::nullopt;
    return P{*id};
  } else if constexpr (is_query<P>::value) {
    auto v = read_query_value<typename P::value_type>(req, res, P::key.str());
    if (!v) return std::nullopt;
    return P{std::move(*v)};
  } else {
    static_assert(is_body<P>::value,
                  "a route parameter is Acting, PeerAddress, PathId, PathParam<name>, Query<T, key> or Body<T>");
    auto v = read_json<typename P::value_type>(req, res);
    if (!v) return std::nullopt;
    return P{std::move(*v)};
  }
}

template <class R>
void finish(HttpResponse& res, R&& r) {
  if constexpr (std::is_same_v<std::remove_cvref_t<R>, HttpResponse>)
    res = std::forward<R>(r);
  else
    answer(res, std::forward<R>(r));
}

template <class R, class... A, std::size_t... I>
void call(R (*fn)(const WebState&, A...), const WebState& state, const HttpRequest& req, HttpResponse& res,
          [[maybe_unused]] int64_t user, std::index_sequence<I...>) {
  std::tuple<std::optional<std::decay_t<A>>...> values;
  const bool ok = (... && [&] {
    std::get<I>(values) = read<std::decay_t<A>>(req, res, user);
    return std::get<I>(values).has_value();
  }());
  if (!ok) return;
  finish(res, fn(state, std::move(*std::get<I>(values))...));
}

template <class... A>
inline constexpr bool takes_acting = (std::is_same_v<std::decay_t<A>, Acting> || ...);

// The bearer token's owner; nothing when the token is refused, the refusal then in `res`.
inline std::optional<int64_t> token_owner(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  auto user = auth::check_bearer_token(req, *state.pool);
  if (!user) {
    res = std::move(user.error());
    return std::nullopt;
  }
  return *user;
}

}  // namespace route_detail

// A route whose handler runs only for a valid bearer token.
template <class R, class... A>
bool route(std::string method, std::string pattern, Bearer, R (*fn)(const WebState&, A...)) {
  return register_route(
      std::move(method), std::move(pattern),
      [fn](const WebState& state, const HttpRequest& req, HttpResponse& res) {
        auto user = route_detail::token_owner(state, req, res);
        if (!user) return;
        route_detail::call(fn, state, req, res, *user, std::index_sequence_for<A...>{});
      },
      true);
}

// A route that only reads, whatever its method.
template <class R, class... A>
bool route(std::string method, std::string pattern, BearerRead, R (*fn)(const WebState&, A...)) {
  route(method, pattern, bearer, fn);
  return mark_read_route(method, pattern);
}

// A read route whose answers are kept while the database is unchanged. The token is checked on
// every request before anything kept is looked at.
template <class R, class... A>
bool route(std::string method, std::string pattern, BearerCached, R (*fn)(const WebState&, A...)) {
  return register_route(
      std::move(method), std::move(pattern),
      [fn](const WebState& state, const HttpRequest& req, HttpResponse& res) {
        auto user = route_detail::token_owner(state, req, res);
        if (!user) return;
        // Nothing is served or kept while the file's writes of others cannot be told.
        const auto outside = state.pool->outside_writes();
        if (!outside) {
          route_detail::call(fn, state, req, res, *user, std::index_sequence_for<A...>{});
          return;
        }
        auto key = answer_cache::key_of(state, reinterpret_cast<const void*>(fn), *user, req);
        if (auto kept = answer_cache::find(key, *outside)) {
          res = *kept;
          return;
        }
        // Taken before the rows are read: a commit meanwhile to a table read is never missed.
        const uint64_t mark = answer_cache::mark();
        db::TableReads reads;
        route_detail::call(fn, state, req, res, *user, std::index_sequence_for<A...>{});
        if (reads.complete()) answer_cache::keep(std::move(key), mark, *outside, reads.tables(), res);
      },
      true);
}

// A route open without a token; its handler cannot take an acting user.
template <class R, class... A>
  requires(!route_detail::takes_acting<A...>)
bool route(std::string method, std::string pattern, Open, R (*fn)(const WebState&, A...)) {
  return register_route(std::move(method), std::move(pattern),
                        [fn](const WebState& state, const HttpRequest& req, HttpResponse& res) {
                          route_detail::call(fn, state, req, res, 0, std::index_sequence_for<A...>{});
                        });
}

}  // namespace mirelva::web

// Registers a route from a static initialiser: MIRELVA_ROUTE(GET, "/api/units", bearer, list_units).
#define MIRELVA_ROUTE(method, pattern, auth, fn)                                           \
  [[maybe_unused]] static const bool MIRELVA_PP_CAT(mirelva_route_registered_, __LINE__) = \
      ::mirelva::web::route(#method, pattern, ::mirelva::web::auth, &fn)
