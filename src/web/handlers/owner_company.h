// The owner company a route produces for, read on every request.
#pragma once

#include <optional>

#include "services/company_service.h"
#include "web/http.h"

namespace mirelva::web::handlers {

// The owner company's id; when it cannot be read or none is configured, `res` holds the 400
// answer and nothing is returned (a failed read is logged once, here).
inline std::optional<int64_t> owner_company_or_refusal(const WebState& s, HttpResponse& res) {
  auto owner = services::company_service::owner_company_id(*s.pool);
  if (!owner) log_database_error(owner.error());
  if (!owner || !*owner) {
    res.text(400, "Nessuna azienda proprietaria configurata");
    return std::nullopt;
  }
  return **owner;
}

}  // namespace mirelva::web::handlers
