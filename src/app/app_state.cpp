/*
 * Keeps the logged-in user and the owner company, each behind its own mutex; no function here
 * takes both locks, so their order cannot matter.
 */
#include "app/app_state.h"

#include "core/log.h"

namespace mirelva::app {
namespace {
constexpr std::string_view kLog = "mirelva_lib::state::app_state";
}

void AppState::set_current_user(models::DtoUser u) {
  std::lock_guard lock(current_user_mu);
  current_user = std::move(u);
}

// Returns a copy made under the lock, so the caller can go on using it while another thread
// replaces the user.
std::optional<models::DtoUser> AppState::logged_user() {
  std::lock_guard lock(current_user_mu);
  return current_user;
}

void AppState::set_current_company(CurrentCompany c) {
  std::lock_guard lock(current_company_mu);
  current_company = std::move(c);
}

// Copies only the id out under the lock.
std::expected<int64_t, std::string> current_user_id(AppState& s) {
  std::lock_guard lock(s.current_user_mu);
  if (s.current_user) return s.current_user->id;
  log::warn(kLog, "Nessun utente autenticato");
  return std::unexpected(std::string("Nessun utente autenticato"));
}

std::expected<int64_t, std::string> current_company_id(AppState& s) {
  std::lock_guard lock(s.current_company_mu);
  if (s.current_company) return s.current_company->id;
  log::warn(kLog, "Nessuna company memorizzata");
  return std::unexpected(std::string("Nessuna company memorizzata"));
}

}  // namespace mirelva::app
