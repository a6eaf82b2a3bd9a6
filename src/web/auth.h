// Authentication of LAN requests by bearer token, and the plain-text answers of the LAN API.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core/errors.h"
#include "db/database.h"
#include "web/http.h"

namespace mirelva::web {

// 401 with the message as plain text.
HttpResponse unauthorized_response(std::string message);
// 500 with the error's display text as plain text; logs nothing.
HttpResponse server_error_response(const AppError& e);

namespace auth {

// The id of the user who owns the request's bearer token, or the answer that ends the
// request: 401 "Accesso non autorizzato" (no usable "Authorization: Bearer <token>"), 401
// "Token non valido o scaduto" (unknown, revoked or expired token, or its user switched off),
// 500 "Errore server" (the lookup failed).
std::expected<int64_t, HttpResponse> check_bearer_token(const Headers& headers, db::Pool& pool);
std::expected<int64_t, HttpResponse> check_bearer_token(const HttpRequest& req, db::Pool& pool);
std::expected<int64_t, HttpResponse> check_bearer_token(const HttpRequest& req, const std::shared_ptr<db::Pool>& pool);

}  // namespace auth
}  // namespace mirelva::web
