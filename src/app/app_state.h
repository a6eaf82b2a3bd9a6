// The state shared by all page commands: the pool, and behind their own locks the logged-in
// user, the owner company and the LAN server. And the interface-language state.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/errors.h"
#include "db/database.h"
#include "models/user_models.h"

namespace mirelva::app {

// The owner company as kept in memory: its id and its JSON record as the commands answer it.
struct CurrentCompany {
  int64_t id = 0;
  std::string json;  // serialized record
};

// Opaque slot for the running LAN server; the LAN server module owns the type behind it.
struct LanServerSlot;

struct AppState {
  explicit AppState(std::shared_ptr<db::Pool> p) : pool(std::move(p)) {}

  std::shared_ptr<db::Pool> pool;

  std::mutex current_user_mu;
  std::optional<models::DtoUser> current_user;

  std::mutex current_company_mu;
  std::optional<CurrentCompany> current_company;

  // The LAN server handle and status (managed by the LAN server module).
  std::mutex lan_mu;
  std::shared_ptr<LanServerSlot> lan;

  void set_current_user(models::DtoUser u);
  std::optional<models::DtoUser> logged_user();
  void set_current_company(CurrentCompany c);
};

// "Nessun utente autenticato" when nobody has logged in (logged as a warning).
std::expected<int64_t, std::string> current_user_id(AppState& s);
// "Nessuna company memorizzata" when the owner company has not been read or inserted yet.
std::expected<int64_t, std::string> current_company_id(AppState& s);

struct I18nState {
  explicit I18nState(std::string l) : locale(std::move(l)) {}
  std::mutex mu;
  std::string locale;
  std::map<std::string, std::map<std::string, std::string>> translations;
};

}  // namespace mirelva::app
