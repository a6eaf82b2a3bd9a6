// Page commands of the users: create, change, list and read users; log in and read the
// logged-in user. Hashing and verifying passwords is heavy: these run as tasks on the runtime.
#include "commands/dispatcher.h"
#include "core/log.h"
#include "models/user_models.h"
#include "services/user_service.h"

namespace mirelva::commands::user_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::user_commands";
namespace {
namespace svc = services::user_service;
}  // namespace

// The plain password arrives in `password_hash`; only its hash is stored. Nobody is logged in
// when the first user of a new database is created: the service decides who may create whom.
Reply insert_user(Call& c, std::optional<Acting> by, models::DbUser user) {
  auto r = c.reply(svc::create_user(c.pool(), by, user), "Insert NEW user failed!: {}");
  if (r) log::info(kLog, "Aggiunto nuovo utente: {}", user.nick_name);
  return r;
}

Reply update_user_data(Call& c, std::optional<Acting> by, models::UpdateUserRequest user) {
  auto r = c.reply(svc::update_user(c.pool(), by, user), "Update user failed!: {}");
  if (r) log::info(kLog, "Aggiornato utente: {}", user.id);
  return r;
}

Reply get_users(Call& c) { return c.reply(svc::get_users(c.pool()), "Failed to load users: {}"); }

Reply get_user_by_id(Call& c, int64_t id) {
  return c.reply(svc::get_user_dto_by_id(c.pool(), id), "Failed to load user: {}");
}

// Nick and password are used exactly as sent.
Reply login(Call& c, std::string nick, std::string password) {
  auto r = svc::login(c.pool(), nick, password);
  if (!r) {
    auto failed = c.fail(r.error());
    log::warn(kLog, "Login failed for '{}': {}", nick, r.error().debug());
    return failed;
  }
  c.state().set_current_user(*r);
  return models::to_json_text(*r);
}

Reply get_logged_user(Call& c) {
  auto u = c.state().logged_user();
  if (!u) {
    log::warn(kLog, "È stato richiesto l'utente loggato, ma non c'è nessun utente in sessione");
    return std::unexpected(Json("Nessun utente loggato"));
  }
  return models::to_json_text(*u);
}

MIRELVA_REGISTER_COMMAND(insert_user);
MIRELVA_REGISTER_COMMAND(update_user_data);
MIRELVA_REGISTER_COMMAND(get_users);
MIRELVA_REGISTER_COMMAND(get_user_by_id);
MIRELVA_REGISTER_COMMAND(login);
MIRELVA_REGISTER_COMMAND(get_logged_user);

}  // namespace mirelva::commands::user_commands
