// Page commands of the LAN access tokens: list, create (the token is answered once and stored
// only as its digest) and revoke. They write no log line of their own.
#include "commands/dispatcher.h"
#include "services/access_token_service.h"

namespace mirelva::commands::access_token_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::access_token_commands";
namespace {
namespace svc = services::access_token_service;
}  // namespace

Reply lan_access_tokens_list(Call& c) { return c.reply(svc::list_tokens(c.pool())); }

Reply lan_access_token_create(Call& c, Acting by, int64_t user_id, std::optional<std::string> name,
                              int64_t days_valid) {
  return c.reply(svc::create_token(c.pool(), by, user_id, name, days_valid));
}

Reply lan_access_token_revoke(Call& c, Acting by, int64_t id) { return c.reply(svc::revoke_token(c.pool(), by, id)); }

MIRELVA_REGISTER_COMMAND(lan_access_tokens_list);
MIRELVA_REGISTER_COMMAND(lan_access_token_create);
MIRELVA_REGISTER_COMMAND(lan_access_token_revoke);

}  // namespace mirelva::commands::access_token_commands
