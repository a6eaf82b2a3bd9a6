// LAN routes of the users: POST /api/auth (token check, no bearer needed) and GET /api/users,
// callable directly (they run the registered routes).
#pragma once

#include "web/http.h"

namespace mirelva::web::handlers {

// Body {"token": "..."}: 200 {"user_id", "user_name", "role"} for a usable token, 401 "Token
// non valido" otherwise, 500 with the error's display text on a failure.
void post_auth(const WebState& state, const HttpRequest& req, HttpResponse& res);

// The active users, for a request with a usable bearer token.
void get_users(const WebState& state, const HttpRequest& req, HttpResponse& res);

}  // namespace mirelva::web::handlers
