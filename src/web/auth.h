// Authentication of LAN requests by bearer token, and the plain-text answers of the LAN API.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/errors.h"
#include "db/database.h"
#include "web/http.h"

namespace mirelva::web {

// 401 with the message as plain text.
HttpResponse unauthorized_response(std::string message);
// 500 with the error's display text as plain text; a database error's own line is logged.
HttpResponse server_error_response(const AppError& e);

namespace auth {

// The id of the user who owns the request's bearer token, or the answer that ends the
// request: 401 "Accesso non autorizzato" (no usable "Authorization: Bearer <token>"), 401
// "Token non valido o scaduto" (unknown, revoked or expired token, or its user switched off),
// 500 "Errore server" (the lookup failed).
// A peer address whose presented tokens failed more than `burst` times within `window` is
// answered 429 "Troppi tentativi: riprovare più tardi" (with Retry-After) for every token it
// presents until that window ends, before any lookup; the failures are logged, a line per
// address per window and a bounded number of lines per minute in all. Requests without a token
// are not counted.
struct FailureLimits {
  // Tokens are random and long: the limit is about the log and the lookups, not about guessing.
  int burst = 1000;
  std::chrono::seconds window{60};
};
void set_failure_limits(FailureLimits limits);
// Forgets every address's failures (a server that starts again starts from none).
void forget_failures();
// The answer for a peer held off, or nothing; and the note of one failed check by a peer.
std::optional<HttpResponse> held_off(const std::string& peer);
void note_failure(const std::string& peer);

Expected<int64_t, HttpResponse> check_bearer_token(const HttpRequest& req, db::Pool& pool);
// The same without a peer address: its failures are not counted.
Expected<int64_t, HttpResponse> check_bearer_token(const Headers& headers, db::Pool& pool);
Expected<int64_t, HttpResponse> check_bearer_token(const HttpRequest& req, const std::shared_ptr<db::Pool>& pool);

}  // namespace auth
}  // namespace mirelva::web
