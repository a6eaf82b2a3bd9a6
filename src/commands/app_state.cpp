/*
 * Gives callers the logged-in user, held in memory behind the state's lock, and the owner
 * company's id, queried from the database at each call.
 */
#include "commands/app_state.h"

#include "core/log.h"
#include "services/company_service.h"

namespace mirelva::commands {
void AppState::set_current_user(models::DtoUser u) {
  with_locked([&](Fields& f) { f.current_user = std::move(u); });
}

std::optional<models::DtoUser> AppState::logged_user() {
  return with_locked([](const Fields& f) { return f.current_user; });
}

Expected<int64_t, std::string> current_user_id(AppState& s) {
  auto id = s.with_locked([](const AppState::Fields& f) -> std::optional<int64_t> {
    // Just the id leaves the lock, without copying the whole user.
    if (f.current_user) return f.current_user->id;
    return std::nullopt;
  });
  if (id) return *id;
  return std::unexpected(std::string("Nessun utente autenticato"));
}

Expected<int64_t, std::string> current_company_id(AppState& s) {
  auto id = services::company_service::owner_company_id(*s.pool);
  if (id && *id) return **id;
  // A failed query is logged with its cause before the warning; a missing company gives the
  // warning alone.
  if (!id) log_database_error(id.error());
  log::warn(kAppStateLog, "Nessuna company memorizzata");
  return std::unexpected(std::string("Nessuna company memorizzata"));
}

}  // namespace mirelva::commands
