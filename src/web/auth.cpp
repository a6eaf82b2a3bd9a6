#include "web/auth.h"

#include "core/log.h"
#include "services/access_token_service.h"

namespace mirelva::web {
namespace {
constexpr std::string_view kLog = "mirelva_lib::web::auth";
constexpr std::string_view kScheme = "Bearer ";
}  // namespace

HttpResponse unauthorized_response(std::string message) {
  HttpResponse r;
  r.text(401, std::move(message));
  return r;
}

HttpResponse server_error_response(const AppError& e) {
  HttpResponse r;
  r.text(500, e.display_text());
  return r;
}

namespace auth {

std::expected<int64_t, HttpResponse> check_bearer_token(const Headers& headers, db::Pool& pool) {
  // The first Authorization header; names compare without regard to case.
  auto [it, end] = headers.equal_range("Authorization");
  if (it == end || it->second.empty()) return std::unexpected(unauthorized_response("Accesso non autorizzato"));
  const std::string& value = it->second;
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::unexpected(unauthorized_response("Accesso non autorizzato"));
  }
  if (!value.starts_with(kScheme)) return std::unexpected(unauthorized_response("Accesso non autorizzato"));
  std::string_view token = std::string_view(value).substr(kScheme.size());

  auto r = services::access_token_service::validate_token(pool, token);
  if (!r) {
    log::error(kLog, "Errore validazione token: {}", r.error().display_text());
    HttpResponse res;
    res.text(500, "Errore server");
    return std::unexpected(std::move(res));
  }
  if (!*r) return std::unexpected(unauthorized_response("Token non valido o scaduto"));
  return **r;
}

std::expected<int64_t, HttpResponse> check_bearer_token(const HttpRequest& req, db::Pool& pool) {
  return check_bearer_token(req.headers, pool);
}

std::expected<int64_t, HttpResponse> check_bearer_token(const HttpRequest& req, const std::shared_ptr<db::Pool>& pool) {
  return check_bearer_token(req.headers, *pool);
}

}  // namespace auth
}  // namespace mirelva::web
