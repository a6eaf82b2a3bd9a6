// The LAN API router: every registered route under its pattern, the static files of the LAN
// web interface for every other path.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace mirelva::web::router {

// The largest body the token check reads (the token check sends a token of some dozens
// of bytes).
inline constexpr unsigned long kOpenBodyLimit = 1024;

class Router {
 public:
  // Builds the table from the registrations: a pattern is a sequence of literal segments and
  // parameter segments (":name" or "{name}"), each parameter matching one non-empty segment.
  Router(WebState state, const std::vector<RouteRegistration>& routes);
  ~Router();

  // Matches the path exactly, segment by segment, a literal before a parameter in the same
  // position; calls the handler (HEAD runs the GET handler), answers 405 with "Allow" when the
  // pattern lacks the method, and hands every unmatched path to the static files.
  void handle(HttpRequest& req, HttpResponse& res) const;

  // Asked when a request's head has come and a body is announced, before any of it is read:
  // for a route that needs a bearer token, the token is checked now, and a refused one gives
  // false with its answer (401, or 500 when the check itself failed) in `res`. The token
  // check (POST /api/auth), open without a token, takes a body of at most kOpenBodyLimit bytes
  // with its length said up front, else 413 unread. Every other request gives true and reads its body as before.
  bool admits_body(const HttpRequest& req, HttpResponse& res) const;

  // Whether the request goes to a route that may write (a method other than GET and HEAD whose
  // route is not marked as a read). Paths that are no route, and methods a route lacks, write
  // nothing.
  bool writes(const HttpRequest& req) const;

  const WebState& state() const { return state_; }

 private:
  struct Node;
  struct Pattern;
  const Pattern* match(const std::vector<std::string>& segments, std::vector<std::string>& values) const;

  WebState state_;
  std::unique_ptr<Node> root_;
  std::vector<std::unique_ptr<Pattern>> patterns_;
};

// The router of one server start, over every route registered in the process. A registration
// that was refused ends the process with a panic naming it, as the command dispatcher does.
std::shared_ptr<Router> build_router(WebState state);

// The route a pattern names, whatever its parameters are called: "/api/lots/:id" and
// "/api/lots/{lot}" both give "/api/lots/:".
std::string route_shape(const std::string& pattern);

// Decodes %XX escapes (an invalid escape stays as it is).
std::string percent_decode(std::string_view s);

// Splits a path into its segments ("/a/b/" gives "a", "b", ""), each percent-decoded.
std::vector<std::string> split_path(const std::string& raw_path);

}  // namespace mirelva::web::router
