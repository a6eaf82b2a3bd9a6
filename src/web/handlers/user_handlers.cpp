// LAN routes of the users: the token check of a device (POST /api/auth) and the user list.
#include "models/access_token_models.h"
#include "models/user_models.h"
#include "services/access_token_service.h"
#include "services/user_service.h"
#include "util/text.h"
#include "web/route.h"

namespace mirelva::web::handlers {
namespace {

// The device presents its token in the body; the answer names the token's owner.
// Failed checks count against the peer's address, as for bearer tokens.
HttpResponse check_device_token(const WebState& s, PeerAddress peer, Body<models::AuthRequest> body) {
  HttpResponse res;
  if (auto refusal = auth::held_off(peer.value)) return std::move(*refusal);
  auto user_id = services::access_token_service::validate_token(*s.pool, body->token);
  if (!user_id) return server_error_response(user_id.error());
  if (!*user_id) {
    auth::note_failure(peer.value);
    return unauthorized_response("Token non valido");
  }
  auto user = services::user_service::get_user_by_id(*s.pool, **user_id);
  if (!user) return server_error_response(user.error());
  answer(res, Result<models::AuthResponse>(models::AuthResponse{
                  user->id, std::string(util::trim_ascii(user->first_name + " " + user->last_name)), user->role}));
  return res;
}

Result<std::vector<models::DtoUser>> list_users(const WebState& s) {
  return services::user_service::get_users(*s.pool);
}

}  // namespace

MIRELVA_ROUTE(POST, "/api/auth", open, check_device_token);
// The token is only looked up: served with the reads.
[[maybe_unused]] const bool auth_reads = mark_read_route("POST", "/api/auth");
MIRELVA_ROUTE(GET, "/api/users", bearer_cached, list_users);

}  // namespace mirelva::web::handlers
