// The users' LAN routes called in-process, without a server: the registered handlers of
// POST /api/auth and GET /api/users on a request the test builds.
#pragma once

#include "web/http.h"

namespace mirelva::test::user_routes {

inline void post_auth(const web::WebState& state, const web::HttpRequest& req, web::HttpResponse& res) {
  (*web::registered_handler("POST", "/api/auth"))(state, req, res);
}

inline void get_users(const web::WebState& state, const web::HttpRequest& req, web::HttpResponse& res) {
  (*web::registered_handler("GET", "/api/users"))(state, req, res);
}

}  // namespace mirelva::test::user_routes
