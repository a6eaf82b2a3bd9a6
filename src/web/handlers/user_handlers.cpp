#include "web/handlers/user_handlers.h"

#include "models/payload.h"
#include "models/access_token_models.h"
#include "models/user_models.h"
#include "repositories/user_repository.h"
#include "services/access_token_service.h"
#include "services/user_service.h"
#include "util/text.h"
#include "web/auth.h"
#include "web/json_body.h"

namespace mirelva::web::handlers {
namespace {

void answer_json(HttpResponse& res, const models::Json& j) {
  res.json(200, j.dump(-1, ' ', false, models::Json::error_handler_t::replace));
}

}  // namespace

void post_auth(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  auto body = read_json<models::AuthRequest>(req, res);
  if (!body) return;
  db::PoolSession session(*state.pool);  // the token check and the user read share a connection
  auto user_id = services::access_token_service::validate_token(*state.pool, body->token);
  if (!user_id) {
    res = server_error_response(user_id.error());
    return;
  }
  if (!*user_id) {
    res = unauthorized_response("Token non valido");
    return;
  }
  auto user = repositories::user_repository::get_user_by_id(*state.pool, **user_id);
  if (!user) {
    res = server_error_response(user.error());
    return;
  }
  models::AuthResponse out{user->id, std::string(util::trim_ascii(user->first_name + " " + user->last_name)), user->role};
  answer_json(res, models::encode(out));
}

void get_users(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  db::PoolSession session(*state.pool);  // the token check and the list share a connection
  auto acting = auth::check_bearer_token(req, state.pool);
  if (!acting) {
    res = std::move(acting.error());
    return;
  }
  auto users = services::user_service::get_users(*state.pool);
  if (!users) {
    res = server_error_response(users.error());
    return;
  }
  answer_json(res, models::encode(*users));
}

namespace {
[[maybe_unused]] const bool kRegistered = register_route("POST", "/api/auth", post_auth) &&
                                          register_route("GET", "/api/users", get_users);
}

}  // namespace mirelva::web::handlers
