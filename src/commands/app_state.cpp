#include "commands/app_state.h"

#include "core/log.h"

namespace mirelva::app {
namespace {
constexpr std::string_view kLog = "mirelva_lib::state::app_state";
}

void AppState::set_current_user(models::DtoUser u) {
  with_locked([&](Fields& f) { f.current_user = std::move(u); });
}

std::optional<models::DtoUser> AppState::logged_user() {
  return with_locked([](const Fields& f) { return f.current_user; });
}

void AppState::set_current_company(CurrentCompany c) {
  with_locked([&](Fields& f) { f.current_company = std::move(c); });
}

std::expected<int64_t, std::string> current_user_id(AppState& s) {
  auto id = s.with_locked([](const AppState::Fields& f) -> std::optional<int64_t> {
    if (f.current_user) return f.current_user->id;
    return std::nullopt;
  });
  if (id) return *id;
  log::warn(kLog, "Nessun utente autenticato");
  return std::unexpected(std::string("Nessun utente autenticato"));
}

std::expected<int64_t, std::string> current_company_id(AppState& s) {
  auto id = s.with_locked([](const AppState::Fields& f) -> std::optional<int64_t> {
    if (f.current_company) return f.current_company->id;
    return std::nullopt;
  });
  if (id) return *id;
  log::warn(kLog, "Nessuna company memorizzata");
  return std::unexpected(std::string("Nessuna company memorizzata"));
}

}  // namespace mirelva::app
